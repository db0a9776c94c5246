#pragma once
// A clock that moves only when a test moves it, or when the code under test sleeps on it, so a
// wait of minutes runs at once and a test can act at any moment of it. Both of its clocks, the
// monotonic one and the wall clock, move together. Thread-safe: the test moves it while the code
// under test sleeps on it on threads of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "models/clock.hpp"

namespace testing_support {

class FakeClock final : public models::Clock {
 public:
  // The wall clock's reading before the clock first moves.
  static constexpr uint64_t kWallStart = 1'800'000'000'000;

  // What a sleep on the clock does.
  enum class Sleeps {
    // Moves the clock on to the sleep's end and returns at once: the code under test runs
    // through its waits without the test, which may act after each one (`on_sleep`).
    pass,
    // Blocks until the test has moved the clock to the sleep's end (or the stop came): the test
    // decides when each wait is over, after `wait_sleep` told it the wait began.
    block,
  };

  explicit FakeClock(Sleeps sleeps = Sleeps::pass) : sleeps_(sleeps) {}

  time_point now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }

  uint64_t wall_ms() const override {
    std::lock_guard lock(mu_);
    return wall_ms_locked();
  }

  bool sleep_until(time_point deadline, std::stop_token stop) const override {
    std::function<void(duration)> after;
    duration slept{};
    {
      std::unique_lock lock(mu_);
      sleeps_seen_.push_back(deadline);
      changed_.notify_all();
      if (sleeps_ == Sleeps::block)
        return changed_.wait(lock, stop, [&] { return now_ >= deadline; });
      if (deadline > now_) {
        slept_ += deadline - now_;
        now_ = deadline;
      }
      slept = slept_;
      after = after_sleep_;
    }
    // Outside the lock, so that what the test does may read the clock.
    if (after) after(slept);
    return !stop.stop_requested();
  }

  // Looks again every millisecond, since moving the clock cannot notify `cv`.
  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                  time_point deadline, std::stop_token stop,
                  const std::function<bool()>& ready) const override {
    {
      std::lock_guard own(mu_);
      ++waits_begun_;
      changed_.notify_all();
    }
    while (!ready() && now() < deadline && !stop.stop_requested())
      cv.wait_for(lock, std::chrono::milliseconds(1));
    return ready();
  }

  // Moves both clocks on, ending the blocked sleeps that are then due.
  void advance(duration by) {
    std::lock_guard lock(mu_);
    now_ += by;
    changed_.notify_all();
  }

  // The deadline of the n-th sleep (from 1), once the code under test has gone to sleep that
  // often.
  time_point wait_sleep(size_t n) const {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return sleeps_seen_.size() >= n; });
    return sleeps_seen_[n - 1];
  }

  // How many waits on a condition (`wait_until`) the code under test has begun; `wait_begun(n)`
  // blocks until the n-th (from 1) has begun, so a test moves the clock only once it waits.
  size_t waits_begun() const {
    std::lock_guard lock(mu_);
    return waits_begun_;
  }
  void wait_begun(size_t n) const {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return waits_begun_ >= n; });
  }

  // How far passing sleeps have moved the clock since it was made or `reset_slept`.
  duration slept() const {
    std::lock_guard lock(mu_);
    return slept_;
  }
  void reset_slept() {
    std::lock_guard lock(mu_);
    slept_ = duration::zero();
  }

  // Runs on the sleeper's thread after each passing sleep, with `slept()` as it is then.
  void on_sleep(std::function<void(duration slept)> after) {
    std::lock_guard lock(mu_);
    after_sleep_ = std::move(after);
  }

 private:
  uint64_t wall_ms_locked() const {
    const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart);
    return kWallStart + static_cast<uint64_t>(moved.count());
  }

  static constexpr time_point kStart = time_point(std::chrono::hours(1000));

  const Sleeps sleeps_;
  // A sleep is a reading of the clock to the code under test, and moves it all the same.
  mutable std::mutex mu_;
  mutable std::condition_variable_any changed_;
  mutable time_point now_ = kStart;
  mutable duration slept_{};
  mutable std::vector<time_point> sleeps_seen_;
  mutable size_t waits_begun_ = 0;
  std::function<void(duration)> after_sleep_;
};

}  // namespace testing_support
