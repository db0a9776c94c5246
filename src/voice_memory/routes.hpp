#pragma once
// The voice memory routes: GET /voice/memory, POST /voice/memory/append, /clear, /screen and
// /compact, over the state's voice memory; and the background fold a regular voice session
// starts.

#include "app/route.hpp"

namespace voice_memory {

// The five routes, in their order among the root routes.
app::Routes routes();

// Starts the fold of earlier days in the background with the state's voice memory, its model
// client metered as memory and the chat model; nothing waits for it.
void start_background_fold(const app::AppState& state);

}  // namespace voice_memory
