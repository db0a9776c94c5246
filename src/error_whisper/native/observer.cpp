#include "error_whisper/native/observer.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "error_whisper/native/read.hpp"

namespace error_whisper::native {

namespace {

constexpr std::array<std::string_view, 3> kNotifications = {"AXWindowCreated", "AXSheetCreated",
                                                            "AXFocusedWindowChanged"};
constexpr double kShortestWait = 0.01;
constexpr double kLongestWait = 1.0;

}  // namespace

bool Observer::watch(int32_t pid) {
  if (pid_ == pid && registration_) return true;
  unwatch();
  pid_ = pid;
  auto os = platform::current();
  auto& ax = os->accessibility();
  auto app = ax.create_application(pid);
  if (!app) return false;
  (void)ax.set_messaging_timeout(*app, kMessagingTimeout);
  auto observer = ax.create_observer(
      pid, [this](const platform::ax::Element&, const std::string&) { notified_ = true; });
  if (!observer || !*observer) return false;
  std::vector<std::string> names;
  for (std::string_view name : kNotifications)
    if ((*observer)->add_notification(*app, name)) names.emplace_back(name);
  if (names.empty()) return false;
  registration_ = Registration{std::move(os), std::move(*observer), *app, std::move(names)};
  return true;
}

bool Observer::wait(double seconds, std::stop_token stop) {
  seconds = std::clamp(seconds, kShortestWait, kLongestWait);
  const auto span =
      std::chrono::duration_cast<models::Clock::duration>(std::chrono::duration<double>(seconds));
  if (!registration_) {
    (void)clock_.sleep_for(span, stop);
    return false;
  }
  notified_ = false;
  platform::ax::Observer& observer = *registration_->observer;
  if (dynamic_cast<const models::SystemClock*>(&clock_)) {
    // On the system's clock the run loop itself is the wait: it ends early when a notification
    // is handled.
    observer.run_for(std::chrono::duration<double>(seconds), true);
  } else {
    // A clock of its own (a test's) moves only when slept on: what is pending is delivered,
    // the wait runs on that clock, and what came meanwhile is delivered at its end.
    observer.run_for(std::chrono::duration<double>(0), true);
    if (!notified_) {
      (void)clock_.sleep_for(span, stop);
      observer.run_for(std::chrono::duration<double>(0), true);
    }
  }
  return std::exchange(notified_, false);
}

void Observer::unwatch() {
  if (registration_) {
    for (const std::string& name : registration_->names)
      (void)registration_->observer->remove_notification(registration_->app, name);
    registration_.reset();
  }
  pid_.reset();
}

}  // namespace error_whisper::native
