/*
 * Runs helper routing on its own thread and waits for the result up to a deadline. The worker and
 * the waiting caller share a mutex, a condition variable and an optional result.
 */
#include "agents/routes/helper_routing.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "helpers/routing.hpp"

namespace agents::routes {

HelperRouting runtime_routing() {
  return [](const app::AppState& state, models::StartAgent request, std::stop_token stop) {
    return helpers::route(*state.helpers, std::move(request), std::move(stop));
  };
}

models::Result<models::StartAgent> route_within(const app::AppState& state,
                                                models::StartAgent request,
                                                const RouteOptions& options) {
  struct Outcome {
    std::mutex mu;
    std::condition_variable done;
    std::optional<models::Result<models::StartAgent>> result;
  };
  // Declared before the worker, which holds a reference to it, so it is destroyed only after the
  // join.
  const HelperRouting& routing = options.routing ? options.routing : runtime_routing();
  auto outcome = std::make_shared<Outcome>();
  const auto until = std::chrono::steady_clock::now() + options.routing_deadline;
  std::jthread worker(
      [&state, &routing, outcome, request = std::move(request)](std::stop_token stop) mutable {
        auto routed = routing(state, std::move(request), stop);
        std::lock_guard lock(outcome->mu);
        outcome->result = std::move(routed);
        outcome->done.notify_all();
      });
  std::unique_lock lock(outcome->mu);
  // The predicate is checked once more at the deadline, so a result stored just in time still
  // counts.
  if (!outcome->done.wait_until(lock, until, [&] { return outcome->result.has_value(); })) {
    lock.unlock();
    // The jthread destructor joins on return, so a routing slow to notice the stop delays this
    // answer past the deadline.
    worker.request_stop();
    return std::unexpected(models::AppError::unavailable(kRoutingTimedOut));
  }
  return std::move(*outcome->result);
}

}  // namespace agents::routes
