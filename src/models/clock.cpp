#include "models/clock.hpp"

#include "models/app_error.hpp"

namespace models {

bool sleep_until(Steady::time_point deadline, std::stop_token stop) {
  // Nothing but the stop ever wakes this variable, so the wait ends at the deadline or the stop.
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

bool sleep_for(Steady::duration span, std::stop_token stop) {
  return sleep_until(Steady::now() + span, std::move(stop));
}

uint64_t SystemClock::wall_ms() const {
  return now_ms();
}

}  // namespace models
