#pragma once
// The task routes: thin handlers over the task registry of the state. They come in two groups
// because the runtime's root routes place POST /desktop/snap between them.

#include "app/route.hpp"

namespace agents::routes {

// GET /agents, POST /agents (202), GET /agents/{id}, GET /agents/{id}/artifacts/{artifact_id}.
app::Routes task_routes();
// POST /agents/{id}/cancel (200), /followup (202), /answer (202).
app::Routes reply_routes();

}  // namespace agents::routes
