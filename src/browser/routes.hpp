#pragma once
// The bridge's routes: GET /browser/status and POST /browser/disconnect.

#include "app/route.hpp"

namespace browser {

app::Routes routes();

}  // namespace browser
