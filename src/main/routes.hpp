#pragma once
// The whole local API of the runtime: the root routes, then the features' fragments, each in its
// fixed place. The order is part of the API: the router matches in it and lists a path's methods
// in it in `Allow`.

#include <expected>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/route.hpp"
#include "app/router.hpp"

namespace main_entry {

app::Routes routes();

// The router over `routes` and the state, or the refusal of a route registered twice (the same
// method and path, parameter names aside): such a route could never answer, so the server does
// not start with it.
std::expected<std::shared_ptr<const app::Router>, std::string> api_router(app::AppState state,
                                                                          app::Routes routes);

}  // namespace main_entry
