#pragma once
// A monotonic clock that moves only when a test moves it, and that tells the test each deadline
// a part's watcher went to sleep with, so tests wait on those events instead of on real time.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

#include "agents/runner/runner.hpp"

namespace testing_support {

class FakePartClock final : public agents::PartClock {
 public:
  time_point now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }

  bool sleep_until(time_point deadline, std::stop_token wake) override {
    std::unique_lock lock(mu_);
    sleeps_.push_back(deadline);
    changed_.notify_all();
    return changed_.wait(lock, wake, [&] { return now_ >= deadline; });
  }

  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mu_);
    now_ += by;
    changed_.notify_all();
  }

  // The deadline of the n-th sleep (from 1), once a watcher has gone to sleep that often.
  time_point wait_sleep(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return sleeps_.size() >= n; });
    return sleeps_[n - 1];
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  time_point now_ = time_point(std::chrono::hours(1000));
  std::vector<time_point> sleeps_;
};

// Blocks until the cancellation is set, as a turn does at its next check.
inline void wait_cancelled(const agents::Cancellation& cancellation) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, cancellation.cancelled(), [] { return false; });
}

}  // namespace testing_support
