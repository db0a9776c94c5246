#pragma once
// Helper routing in front of every new task: POST /agents and POST /jobs/hand-off hand the start
// request to the helpers feature, which may call the model, and start the task only with what it
// hands back. The whole routing has 90 seconds; when they pass first the routing is told to stop,
// its outcome is dropped and no task starts (a helper it already stored stays).

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

#include "app/app_state.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"

namespace agents::routes {

inline constexpr std::chrono::milliseconds kRoutingDeadline{90'000};
inline constexpr std::string_view kRoutingTimedOut =
    "Helper routing timed out. No task was started.";

// Routing of one start request. It runs on a thread of its own; when the deadline passes first
// it is asked to stop through its stop token.
using HelperRouting = std::function<models::Result<models::StartAgent>(
    const app::AppState& state, models::StartAgent request, std::stop_token stop)>;

struct RouteOptions {
  HelperRouting routing;  // none: the runtime's helper routing
  std::chrono::milliseconds routing_deadline = kRoutingDeadline;
};

// The runtime's routing: the helpers service of the state.
HelperRouting runtime_routing();

// The routed request, the routing's error, or 503 "Helper routing timed out. No task was
// started." once the deadline has passed; the routing's thread is joined before this returns.
models::Result<models::StartAgent> route_within(const app::AppState& state,
                                                models::StartAgent request,
                                                const RouteOptions& options);

}  // namespace agents::routes
