#pragma once
// POST /ink/window-at and POST /ink/read, in that order.

#include "app/route.hpp"

namespace ink {

app::Routes routes();

}  // namespace ink
