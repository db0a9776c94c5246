/*
 * Connects the desktop interface to the system: each method forwards to a capture, action, watch
 * or platform function, or to a hook in senses_. The hooks may be unset, and the methods that use
 * them then answer with nothing or an error. Calls that act on the desktop swap a null
 * cancellation for a fresh record first, because the functions below take a reference. Facts that
 * cannot be read come back as an empty optional, not as a guess.
 */
#include "desktop/desktop.hpp"

#include <cmath>

#include "cancellation/cancellation.hpp"
#include "desktop/actions.hpp"
#include "desktop/background.hpp"
#include "desktop/capture.hpp"
#include "desktop/user_input_watch.hpp"
#include "focused_app/focused_app.hpp"
#include "models/text.hpp"
#include "platform/platform.hpp"

namespace desktop {

namespace {

// A virtual key code names a key's position, so it does not depend on the keyboard layout.
constexpr uint16_t kEscapeKey = 53;
// One day in seconds; longer idle times are reported as this.
constexpr double kMaxIdleSeconds = 86'400;

// Wraps a value in a future that is already filled, so waiting on it returns at once.
template <class T>
std::future<T> ready(T value) {
  std::promise<T> p;
  p.set_value(std::move(value));
  return p.get_future();
}

// A caller without a task record acts as a task that is never cancelled.
CancellationRef record_of(const CancellationRef& cancellation) {
  return cancellation ? cancellation : std::make_shared<agents::Cancellation>();
}

// Valid UTF-8, with each invalid sequence replaced.
std::string lenient(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) models::text::append_utf8(out, models::text::next_char(s, i));
  return out;
}

}  // namespace

namespace platform {

// Walks the path from the left and stops at the first bundle, so a helper inside an app gets the
// app's name: /Applications/Foo.app/Contents/Helper.app/Contents/MacOS/Helper gives Foo. A path
// without a bundle, such as /usr/bin/python3, gives its last part, python3.
std::optional<std::string> app_name_for_pid(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto os = ::platform::current();
  auto path = os->apps().process_path(pid);
  if (!path || path->empty()) return std::nullopt;
  // The views below point into this string, so it must outlive them; the name is copied out only
  // at the return.
  std::string text = lenient(*path);
  // The outermost bundle names the app; a part that is only ".app" names nothing.
  std::string_view rest = text;
  std::string_view name;
  std::string_view last;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // Empty parts come from a leading, doubled or trailing slash and must not displace the last
    // real name.
    if (!part.empty()) last = part;
    if (part.size() > 4 && part.ends_with(".app")) {
      name = part.substr(0, part.size() - 4);
      break;
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  if (name.empty()) name = last;
  if (name.empty()) return std::nullopt;
  return std::string(models::text::first_chars(name, 60));
}

std::optional<std::chrono::duration<double>> input_idle() {
  auto os = ::platform::current();
  double seconds =
      os->events().seconds_since_last_input(::platform::events::SourceState::hid_system);
  // NaN, infinite and negative readings mean the idle time is unknown, which callers must not
  // confuse with zero, meaning input just now.
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return std::chrono::duration<double>(std::min(seconds, kMaxIdleSeconds));
}

}  // namespace platform

std::future<models::Result<Capture>> NativeDesktop::capture(CancellationRef cancellation) {
  return capture_display(std::move(cancellation), 1);
}

models::Status NativeDesktop::perform(const DesktopAction& action, const Geometry& geometry,
                                      const CancellationRef& cancellation) {
  // A record made here lives until the end of the full expression, so the reference stays valid
  // for the whole call.
  return perform_action(action, geometry, *record_of(cancellation));
}

std::optional<ScreenPoint> NativeDesktop::pointer() {
  auto os = ::platform::current();
  // A newly created event carries the pointer's current location; it is only read here, never
  // posted.
  auto event = os->events().create_event();
  if (!event) return std::nullopt;
  return event->location;
}

std::vector<platform::Display> NativeDesktop::displays() {
  return platform::displays();
}

std::future<models::Result<Capture>> NativeDesktop::capture_display(CancellationRef cancellation,
                                                                    uint32_t display) {
  return screen_capture(std::move(cancellation), display);
}

models::Result<std::string> NativeDesktop::perform_background(const BackgroundAction& action,
                                                              const Geometry& geometry,
                                                              const CancellationRef& cancellation) {
  return perform_background_action(action, geometry, *record_of(cancellation));
}

std::optional<platform::WatchHandle> NativeDesktop::watch_user_input(UserInputCallback callback) {
  return platform::watch_user_input(std::move(callback));
}

std::optional<Target> NativeDesktop::target_at(const Geometry& geometry, double x, double y) {
  // An empty answer has three possible causes: the point does not map to the display, no hook is
  // set, or the hook found nothing.
  auto point = map_point(geometry, x, y);
  if (!point || !senses_.element_at) return std::nullopt;
  return senses_.element_at(point->x, point->y);
}

std::optional<std::string> NativeDesktop::frontmost_app() {
  auto pid = focused_app::native::frontmost_pid(0.2f);
  if (!pid) return std::nullopt;
  return platform::app_name_for_pid(*pid);
}

std::optional<std::chrono::duration<double>> NativeDesktop::input_idle() {
  return platform::input_idle();
}

bool NativeDesktop::escape_held() {
  auto os = ::platform::current();
  return os->events().key_state(::platform::events::SourceState::hid_system, kEscapeKey);
}

std::future<VeilResult> NativeDesktop::veil(Capture capture, std::optional<bool> display,
                                            std::vector<std::string> never_show) {
  // The error travels in a filled future, so callers wait the same way whether or not the hook is
  // set.
  if (!senses_.veil)
    return ready<VeilResult>(
        std::unexpected(models::AppError::unavailable("Screen reading is not available.")));
  return senses_.veil(std::move(capture), display, std::move(never_show));
}

}  // namespace desktop
