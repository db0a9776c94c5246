#pragma once
// The task routes: thin handlers over the task registry of the state. They come in two groups
// because the runtime's root routes place POST /desktop/snap between them.

#include "agents/routes/helper_routing.hpp"
#include "app/route.hpp"

namespace agents::routes {

// GET /agents, POST /agents (202, after helper routing), GET /agents/{id},
// GET /agents/{id}/artifacts/{artifact_id}.
app::Routes task_routes(RouteOptions options = {});
// POST /agents/{id}/cancel (200), /followup (202), /answer (202).
app::Routes reply_routes();

}  // namespace agents::routes
