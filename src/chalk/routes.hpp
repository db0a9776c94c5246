#pragma once
// POST /clips/scan: the private details of a clip picture, as boxes. Needs nothing of the state.

#include "app/route.hpp"

namespace chalk {

app::Routes routes();

}  // namespace chalk
