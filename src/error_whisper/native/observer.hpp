#pragma once
// The watcher's notification hook: registers for the notifications that announce new windows
// and sheets in one app and lets the watcher's thread wait until one arrives. It belongs to the
// one thread that calls `watch` and `wait`: its notifications are delivered only while that
// thread waits.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "models/clock.hpp"
#include "platform/platform.hpp"

namespace error_whisper::native {

class Observer {
 public:
  // Waits run on `clock` (which outlives the observer).
  explicit Observer(const models::Clock& clock) : clock_(clock) {}
  ~Observer() { unwatch(); }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  // Attaches to the app of `pid`; true when it now watches that app (also when it already did).
  bool watch(int32_t pid);
  // Waits up to `seconds` (0.01 to 1) for a notification; true when one arrived. Without a
  // registration it only waits, and gives false.
  bool wait(double seconds, std::stop_token stop = {});
  // Removes everything it registered.
  void unwatch();

  bool attached() const { return registration_.has_value(); }

 private:
  struct Registration {
    std::shared_ptr<platform::Platform> os;
    std::unique_ptr<platform::ax::Observer> observer;
    platform::ax::Element app;
    std::vector<std::string> names;
  };

  const models::Clock& clock_;
  std::optional<Registration> registration_;
  std::optional<int32_t> pid_;
  // Set by the notification callback, which runs on this observer's thread.
  bool notified_ = false;
};

}  // namespace error_whisper::native
