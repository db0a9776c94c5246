#pragma once
// A clock that tests move by hand. Waits inside one request (the polls of a paste) move it at
// once by what they wait; the worker's wait for requests ends when a request comes or the test
// has moved the clock past its deadline.

#include <chrono>
#include <mutex>

#include "dictation/target/clock.hpp"

namespace target_testing {

class FakeClock final : public dictation::target::Clock {
 public:
  Instant now() override {
    std::lock_guard lock(m_);
    return now_;
  }

  void sleep_for(Duration d, std::stop_token) override { advance(d); }

  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                  Instant deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override {
    // Looks again every millisecond, since moving the clock notifies nobody.
    while (!ready() && now() < deadline && !stop.stop_requested())
      cv.wait_for(lock, std::chrono::milliseconds(1));
    return ready();
  }

  void advance(Duration d) {
    std::lock_guard lock(m_);
    now_ += d;
  }

 private:
  std::mutex m_;
  Instant now_ = Instant{} + std::chrono::hours(1);
};

}  // namespace target_testing
