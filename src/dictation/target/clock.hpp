#pragma once
// The monotonic clock of the target worker, handed in so that tests drive time: ticket ages, the
// idle wake-ups, the waits of a paste and the restore of the pasteboard all read it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace dictation::target {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual Instant now() = 0;
  // Waits `d` unless a stop is requested first.
  virtual void sleep_for(Duration d, std::stop_token stop) = 0;
  // Waits on `cv` (with `lock` held) until `ready` holds, `deadline` has come or a stop is
  // requested; gives `ready()`.
  virtual bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                          Instant deadline, std::stop_token stop,
                          const std::function<bool()>& ready) = 0;
};

// The system's steady clock.
std::shared_ptr<Clock> steady_clock();

}  // namespace dictation::target
