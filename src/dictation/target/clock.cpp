/*
 * Supplies the real clock behind the Clock interface as one shared instance, whose waits end early
 * when a stop is requested.
 */
#include "dictation/target/clock.hpp"

namespace dictation::target {

namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }

  void sleep_for(Duration d, std::stop_token stop) override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate stays false and nothing notifies this local cv, so only the elapsed time or a
    // stop ends the wait.
    cv.wait_for(lock, stop, d, [] { return false; });
  }

  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                  Instant deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override {
    return cv.wait_until(lock, stop, deadline, ready);
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace dictation::target
