/*
 * Watches the focused window through the accessibility interface and reports how it differs from
 * the last look. One thread runs `sample`, which waits on the request channel: a request is
 * answered with a fresh baseline, and a wait that times out triggers a periodic comparison.
 * `snapshot` reduces the window to numbers and hashes, and `change_between` turns two of them into
 * a reason. The base lives only on that thread, and the owner talks to it through the two
 * channels.
 */
#include "desktop/watchers/screen_context_watcher.hpp"

#include <cmath>
#include <optional>

#include "focused_app/focused_app.hpp"
#include "platform/platform.hpp"

namespace desktop::screen_context {

namespace {

namespace ax = ::platform::ax;
using hotkeys::Channel;
using hotkeys::SteadyClock;

// In seconds, set on each element before it is queried, so that an app that does not answer holds
// up the sampler only briefly.
constexpr float kTimeout = 0.04f;
constexpr auto kSampleInterval = std::chrono::milliseconds(250);
// Tenths of a point beyond this cannot be held; such a window is taken as unreadable.
constexpr double kMaxTenths = 9.0e18;

// 12.34 becomes 123 and -0.25 becomes -3. Infinity and NaN give none, as does a value whose
// tenfold is too large for the cast.
std::optional<int64_t> tenths(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double t = std::round(v * 10);  // half away from zero
  if (!(std::fabs(t) < kMaxTenths)) return std::nullopt;
  return static_cast<int64_t>(t);
}

// A missing attribute counts as 0, so a title that appears or vanishes is a change like any other.
size_t stamp(ax::Accessibility& a, const ax::Element& window, std::string_view attribute) {
  auto value = a.copy_attribute(window, attribute);
  return value ? ax::hash_value(*value) : 0;
}

// The window is compared before its content: if it moves and its title changes between two
// samples, the one reason given is `window`.
std::optional<Reason> change_between(const Snapshot& before, const Seen& now) {
  if (now.kind != Seen::Kind::window) return Reason::unavailable;
  const Snapshot& s = now.window;
  if (s.pid != before.pid || s.window != before.window || s.x != before.x || s.y != before.y ||
      s.width != before.width || s.height != before.height)
    return Reason::window;
  if (s.title != before.title || s.document != before.document) return Reason::page;
  return std::nullopt;
}

void sample(std::stop_token stop, bool enabled, std::shared_ptr<Channel<uint64_t>> requests,
            std::shared_ptr<Channel<Message>> messages) {
  // However the sampler ends, its owner sees it: no more requests are taken, and the messages end.
  struct CloseAtEnd {
    Channel<uint64_t>& requests;
    Channel<Message>& messages;
    ~CloseAtEnd() {
      requests.close();
      messages.close();
    }
  } close_at_end{*requests, *messages};

  // The base the next sample is compared with; none until a window was readable.
  Snapshot previous;
  bool has_previous = false;
  while (!stop.stop_requested()) {
    uint64_t id = 0;
    // This wait also sets the pace of the sampling. The deadline is counted afresh each round, so
    // a request at 100 ms moves the next sample to about 250 ms after its answer.
    auto got = requests->receive_until(id, SteadyClock::now() + kSampleInterval, stop);
    if (got == Channel<uint64_t>::Got::closed || got == Channel<uint64_t>::Got::stopped) return;
    std::optional<Message> message;
    if (got == Channel<uint64_t>::Got::value) {
      Message answer{Message::Kind::baseline, {}, id, false};
      if (enabled) {
        Seen now = snapshot();
        // The answer also replaces the base, so later changes are measured from what the requester
        // was just told. Without a readable window there is no base and the answer is not
        // available.
        has_previous = now.kind == Seen::Kind::window;
        previous = now.window;
        answer.available = has_previous;
      }
      message = answer;
    } else if (enabled) {
      Seen now = snapshot();
      // A window that becomes unreadable is reported once, since the base is then gone; the next
      // readable window silently becomes the new base.
      if (has_previous && now.kind != Seen::Kind::own)
        if (auto reason = change_between(previous, now))
          message = Message{Message::Kind::change, Event{std::nullopt, *reason}, 0, false};
      // The runtime's own windows are no base: coming back from them is silent too.
      has_previous = now.kind == Seen::Kind::window;
      previous = now.window;
    }
    // A send that fails ends the sampler, which closes both channels.
    if (message && !messages->send(*message, stop)) return;
  }
}

}  // namespace

// An empty result means that nothing was readable, and each step that fails returns it.
Seen snapshot() {
  auto os = ::platform::current();
  auto& a = os->accessibility();
  if (!a.is_process_trusted()) return {};
  auto system = a.create_system_wide();
  if (!system) return {};
  (void)a.set_messaging_timeout(*system, kTimeout);
  std::optional<ax::Element> app;
  if (auto focused = a.copy_attribute(*system, "AXFocusedApplication");
      focused && focused->element())
    app = *focused->element();
  // Not every app is found through the system-wide element, so the frontmost process is tried
  // next.
  if (!app) {
    auto pid = focused_app::native::frontmost_pid(kTimeout);
    if (pid) app = a.create_application(*pid);
  }
  if (!app) return {};
  auto pid = a.pid(*app);
  if (!pid) return {};
  auto& apps = os->apps();
  // Tested before any window is queried, so the runtime does not inspect itself or its parent
  // process.
  if (*pid == apps.self_pid() || *pid == apps.self_parent_pid()) return {Seen::Kind::own, {}};
  (void)a.set_messaging_timeout(*app, kTimeout);
  auto focused_window = a.copy_attribute(*app, "AXFocusedWindow");
  if (!focused_window || !focused_window->element()) return {};
  ax::Element window = *focused_window->element();
  (void)a.set_messaging_timeout(window, kTimeout);
  auto position = a.copy_attribute(window, "AXPosition");
  auto size = a.copy_attribute(window, "AXSize");
  // Place and size are required, while title and document may be missing.
  if (!position || !position->point() || !size || !size->size()) return {};
  auto x = tenths(position->point()->x), y = tenths(position->point()->y);
  auto w = tenths(size->size()->width), h = tenths(size->size()->height);
  if (!x || !y || !w || !h) return {};
  // The values follow the field order of `Snapshot`; several share a type, so a swap would still
  // compile.
  Snapshot s{*pid,
             window.hash(),
             *x,
             *y,
             *w,
             *h,
             stamp(a, window, "AXTitle"),
             stamp(a, window, "AXDocument")};
  return {Seen::Kind::window, s};
}

// Returns without waiting for the thread; if the sampler ends, the closed channels show it.
Watcher Watcher::start(bool enabled) {
  Watcher w;
  w.requests_ = std::make_shared<Channel<uint64_t>>(kRequestCapacity);
  w.messages_ = std::make_shared<Channel<Message>>(kMessageCapacity);
  w.thread_ = std::jthread(sample, enabled, w.requests_, w.messages_);
  return w;
}

Watcher::~Watcher() {
  // Closing first refuses new requests and ends the sampler's wait. A moved-from watcher has no
  // channel to close.
  if (requests_) requests_->close();
  // The thread is stopped and joined as `thread_` goes.
}

bool Watcher::request_baseline(uint64_t id) {
  if (!requests_) return false;
  return requests_->try_send(id) == Channel<uint64_t>::Sent::ok;
}

}  // namespace desktop::screen_context
