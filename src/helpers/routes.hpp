#pragma once
// The /helpers routes: list, create from a brief, read and change a helper's memory, edit it,
// archive or restore it; then the /helpers/interviews routes that create one by interview. Thin
// handlers over the helpers service of the state.

#include "app/route.hpp"

namespace helpers {

// GET and POST /helpers, GET and POST /helpers/{id}/memory, POST /helpers/{id}/update and
// /helpers/{id}/archive, GET and POST /helpers/interviews, GET /helpers/interviews/{id}, POST
// /helpers/interviews/{id}/answer and /helpers/interviews/{id}/cancel, in that order.
app::Routes routes();

}  // namespace helpers
