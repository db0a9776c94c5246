#pragma once
// Time as the runtime reads it: the monotonic clock that deadlines and pauses are measured on,
// the wall clock that records carry, and waits that end early the moment their stop token is
// requested, so that no thread ever sits out a pause nobody wants any more. Code that a test must
// be able to run through a long wait at once takes a `Clock`; the rest waits on the steady clock
// with `sleep_for` / `sleep_until`.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

namespace models {

using Steady = std::chrono::steady_clock;

// Waits until `deadline` on the steady clock unless `stop` is requested first; false when the
// stop came.
bool sleep_until(Steady::time_point deadline, std::stop_token stop);
// The same for a span from now.
bool sleep_for(Steady::duration span, std::stop_token stop);

class Clock {
 public:
  using time_point = Steady::time_point;
  using duration = Steady::duration;

  virtual ~Clock() = default;
  // The monotonic time.
  virtual time_point now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual uint64_t wall_ms() const = 0;
  // Blocks until `deadline` has come on this clock (true) or `stop` is requested (false).
  virtual bool sleep_until(time_point deadline, std::stop_token stop) const = 0;
  // Waits on `cv` (with `lock` held) until `ready` holds, `deadline` has come on this clock or
  // `stop` is requested; gives `ready()`.
  virtual bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                          time_point deadline, std::stop_token stop,
                          const std::function<bool()>& ready) const = 0;

  // Sleeps a span from now on this clock; false when the stop came.
  bool sleep_for(duration span, std::stop_token stop) const {
    return sleep_until(now() + span, std::move(stop));
  }
};

// The process's own clocks: the steady clock and the system's wall clock. It holds nothing, so
// any number of them may be made where one is needed.
class SystemClock final : public Clock {
 public:
  time_point now() const override { return Steady::now(); }
  uint64_t wall_ms() const override;
  bool sleep_until(time_point deadline, std::stop_token stop) const override {
    return models::sleep_until(deadline, std::move(stop));
  }
  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline, std::stop_token stop,
                  const std::function<bool()>& ready) const override {
    return cv.wait_until(lock, std::move(stop), deadline, ready);
  }
};

}  // namespace models
