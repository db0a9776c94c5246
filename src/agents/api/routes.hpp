#pragma once
// The job routes: retry a job, edit its brief, turn Run to the finish on or off, hand a
// conversation off into an existing task or a new one, and read and save the job settings, the
// jobs' token usage and the answer style. Thin handlers over the task registry of the state.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

#include "agents/routes/helper_routing.hpp"
#include "app/route.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"

namespace agents::api {

// The hand-off's new task is routed as POST /agents routes a start.
using routes::HelperRouting;
using routes::kRoutingDeadline;
using routes::kRoutingTimedOut;
using routes::RouteOptions;

// POST /agents/{id}/retry (202), /brief, /run-to-finish, /hand-off (202), POST /jobs/hand-off
// (202), GET and POST /jobs/settings, GET /jobs/usage, GET and POST /jobs/answer-style.
app::Routes routes(RouteOptions options = {});

}  // namespace agents::api
