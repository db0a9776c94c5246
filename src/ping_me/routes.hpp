#pragma once
// The /ping-me routes: the list of watches with their limits, start, stop and forget. They read
// the watches from the state's `ping_me` handle.

#include "app/route.hpp"

namespace ping_me {

app::Routes routes();

}  // namespace ping_me
