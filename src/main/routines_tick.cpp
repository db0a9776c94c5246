#include "main/routines_tick.hpp"

#include "models/app_error.hpp"

namespace main_entry {

RoutinesTick::RoutinesTick(Tick tick, std::chrono::milliseconds interval)
    : thread_([this, tick = std::move(tick), interval](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
          tick(models::now_ms());
          next += interval;
          std::unique_lock lock(mutex_);
          wake_.wait_until(lock, stop, next, [] { return false; });
        }
      }) {}

RoutinesTick::~RoutinesTick() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace main_entry
