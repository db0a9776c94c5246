#pragma once
// The thirteen /receipt routes through which the desktop app shows and steers the cost ledger.
// The main router wraps them in its token guard, body limit and response headers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/app_state.hpp"
#include "app/route.hpp"
#include "records/task.hpp"
#include "receipt/estimates.hpp"
#include "receipt/ledger.hpp"

namespace receipt::api {

// Steps in one part of a job while the job settings hold their defaults.
inline constexpr uint32_t kDefaultSegmentSteps = 40;

// What the routes read from the agent side of the runtime: a copy of a task the registry holds,
// and the steps per job part from the job settings. Without them there is no task and the
// settings are the defaults.
struct AgentLookups {
  std::function<std::optional<models::AgentTask>(std::string_view id)> task;
  std::function<uint32_t()> segment_steps;
};

// The estimates of the running runtime: the ledger's current month, the configured agent, deep
// and realtime models, and the job settings' steps per part.
Estimates state_estimates(const app::AppState& state, Ledger& ledger, const AgentLookups& agents);

// The routes in their fixed order, over `ledger` (the process-wide one unless a test brings its
// own).
app::Routes routes(AgentLookups agents = {}, Ledger& ledger = *LEDGER);

}  // namespace receipt::api
