#pragma once
// The whole local API of the runtime: the root routes, then the features' fragments, each in its
// fixed place. The order is part of the API: the router matches in it and lists a path's methods
// in it in `Allow`.

#include "app/route.hpp"

namespace main_entry {

app::Routes routes();

}  // namespace main_entry
