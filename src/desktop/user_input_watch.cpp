#include "desktop/user_input_watch.hpp"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/actions.hpp"
#include "platform/platform.hpp"

namespace desktop::platform {

namespace ev = ::platform::events;
using ev::EventType;

namespace {

constexpr double kMoveThreshold = 8;  // points
constexpr uint16_t kEscapeKey = 53;
constexpr uint64_t kModifierBits = 0xFF0000;
constexpr auto kStartWait = std::chrono::seconds(2);
constexpr auto kRunSlice = std::chrono::milliseconds(50);
// The thread's name as the system shows it (at most 15 bytes on this system).
constexpr const char* kThreadName = "ostrel-takeover";

struct StartPoint {
  std::mutex mu;
  std::optional<ScreenPoint> point;
};

StartPoint& start_point() {
  static StartPoint s;
  return s;
}

// What the tap callback shares with the watch thread.
struct TapContext {
  UserInputCallback callback;
  std::atomic<ev::EventTap*> tap{nullptr};
  std::atomic<bool> reported{false};
};

void on_event(TapContext& context, const ev::Event& event) {
  if (event.type == EventType::tap_disabled_by_timeout ||
      event.type == EventType::tap_disabled_by_user_input) {
    if (ev::EventTap* tap = context.tap.load()) tap->enable(true);
    return;
  }
  if (event.user_data == OWN_EVENT_TAG) return;
  auto reason = takeover_reason(event);
  if (!reason || context.reported.exchange(true)) return;
  if (!context.callback || !*context.callback) return;
  try {
    (*context.callback)(std::string(*reason));
  } catch (...) {
    // The caller's callback failing must not take the watch thread down with it.
  }
}

void watch_thread(std::stop_token stop, std::shared_ptr<::platform::Platform> os,
                  UserInputCallback callback, std::promise<bool> report) {
  pthread_setname_np(pthread_self(), kThreadName);
  auto context = std::make_shared<TapContext>();
  context->callback = std::move(callback);
  auto tap =
      os->events().create_tap(ev::TapLocation::session, ev::TapPlacement::head,
                              ev::TapOption::listen_only, kUserInputMask, [context](ev::Event& e) {
                                on_event(*context, e);
                                return ev::TapVerdict::pass;
                              });
  if (!tap) {
    report.set_value(false);
    return;
  }
  context->tap.store(tap.get());
  tap->enable(true);
  report.set_value(true);
  while (!stop.stop_requested()) tap->run_for(kRunSlice);
  tap->enable(false);
  context->tap.store(nullptr);
}

}  // namespace

std::optional<ScreenPoint> watch_start_point() {
  std::lock_guard lock(start_point().mu);
  return start_point().point;
}

void set_watch_start_point(std::optional<ScreenPoint> point) {
  std::lock_guard lock(start_point().mu);
  start_point().point = point;
}

std::optional<std::string_view> takeover_reason(const ev::Event& event) {
  switch (event.type) {
    case EventType::left_mouse_down:
    case EventType::right_mouse_down:
    case EventType::other_mouse_down:
      return "click";
    case EventType::mouse_moved:
    case EventType::left_mouse_dragged:
    case EventType::right_mouse_dragged:
    case EventType::other_mouse_dragged: {
      std::lock_guard lock(start_point().mu);
      auto& start = start_point().point;
      if (!start) {
        start = event.location;
        return std::nullopt;
      }
      double distance = std::hypot(event.location.x - start->x, event.location.y - start->y);
      if (distance > kMoveThreshold) return "mouse";
      return std::nullopt;
    }
    case EventType::key_down:
      return event.key_code == kEscapeKey ? "escape" : "keyboard";
    case EventType::flags_changed:
      if (event.flags & kModifierBits) return "keyboard";
      return std::nullopt;
    case EventType::scroll_wheel:
      return "scroll";
    default:
      return std::nullopt;
  }
}

std::optional<WatchHandle> watch_user_input(UserInputCallback callback) {
  auto os = ::platform::current();
  if (!os->accessibility().is_process_trusted()) return std::nullopt;
  std::optional<ScreenPoint> here;
  if (auto e = os->events().create_event()) here = e->location;
  set_watch_start_point(here);

  std::promise<bool> report;
  std::future<bool> started = report.get_future();
  std::jthread thread;
  try {
    thread = std::jthread(watch_thread, std::move(os), std::move(callback), std::move(report));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  // A watch that did not start in time is stopped, and waited for, as `thread` goes.
  if (started.wait_for(kStartWait) != std::future_status::ready || !started.get())
    return std::nullopt;
  return WatchHandle(std::move(thread));
}

}  // namespace desktop::platform
