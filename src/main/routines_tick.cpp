#include "main/routines_tick.hpp"

#include "models/app_error.hpp"
#include "models/clock.hpp"

namespace main_entry {

RoutinesTick::RoutinesTick(Tick tick, std::chrono::milliseconds interval)
    : thread_([this, tick = std::move(tick), interval](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
          tick(models::now_ms());
          next += interval;
          models::sleep_until(next, stop);
        }
      }) {}

RoutinesTick::~RoutinesTick() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace main_entry
