/*
 * Runs a step, then waits on the clock for the next deadline, until stopped.
 */
#include "routines/ticker.hpp"

namespace routines {

Ticker::Ticker(Step step, std::shared_ptr<const models::Clock> clock,
               std::chrono::milliseconds period)
    : clock_(std::move(clock)),
      thread_([clock = clock_, step = std::move(step), period](std::stop_token stop) {
        auto next = clock->now();
        while (!stop.stop_requested()) {
          step(clock->wall_ms());
          // Counted from the previous deadline, so a step's duration adds no drift.
          next += period;
          if (!clock->sleep_until(next, stop)) break;
        }
      }) {}

Ticker::~Ticker() {
  stop();
}

void Ticker::stop() {
  thread_.request_stop();
  // Already joined when the destructor follows an explicit stop().
  if (thread_.joinable()) thread_.join();
}

}  // namespace routines
