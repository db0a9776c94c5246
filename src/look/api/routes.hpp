#pragma once
// POST /look/read, POST /look/veil and POST /look/never-show.

#include "app/route.hpp"

namespace look::api {

app::Routes routes();

}  // namespace look::api
