#pragma once
// POST /your-turn/probe, which the composition root registers with the root routes.

#include "app/route.hpp"

namespace your_turn {

app::Route probe_route();

}  // namespace your_turn
