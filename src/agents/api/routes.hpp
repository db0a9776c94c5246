#pragma once
// The job routes: retry a job, edit its brief, turn Run to the finish on or off, hand a
// conversation off into an existing task or a new one, and read and save the job settings, the
// jobs' token usage and the answer style. Thin handlers over the task registry of the state.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

#include "app/route.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"

namespace agents::api {

inline constexpr std::chrono::milliseconds kRoutingDeadline{90'000};
inline constexpr std::string_view kRoutingTimedOut =
    "Helper routing timed out. No task was started.";

// Helper routing of a hand-off's new task. It runs on a thread of its own; when the deadline
// passes first it is asked to stop through its stop token and its outcome is dropped.
using HelperRouting = std::function<models::Result<models::StartAgent>(
    const app::AppState& state, models::StartAgent request, std::stop_token stop)>;

struct RouteOptions {
  HelperRouting routing;  // none: the runtime's helper routing
  std::chrono::milliseconds routing_deadline = kRoutingDeadline;
};

// POST /agents/{id}/retry (202), /brief, /run-to-finish, /hand-off (202), POST /jobs/hand-off
// (202), GET and POST /jobs/settings, GET /jobs/usage, GET and POST /jobs/answer-style.
app::Routes routes(RouteOptions options = {});

}  // namespace agents::api
