#pragma once
// The thirteen /receipt routes through which the desktop app shows and steers the cost ledger.
// They read the ledger (`AppState::ledger`) and the agent side (`AppState::agent_lookups`) from
// the state; the router wraps them in its token guard, body limit and response headers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/route.hpp"
#include "receipt/estimates.hpp"
#include "records/task.hpp"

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
Estimates state_estimates(const app::AppState& state);

// The routes in their fixed order, merged as one fragment.
app::Routes routes();

}  // namespace receipt::api
