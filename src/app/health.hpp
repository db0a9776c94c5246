#pragma once
// GET /health: that the runtime is up, and how it is configured. It never blocks, so the server
// answers it on its I/O thread.

#include "app/route.hpp"

namespace app {

// 200 with {accessibilityPermission, agentModel, chatModel, configured, deepModel, desktopInput,
// historyError, historyPersistent, nativeControlSupported, ok, realtimeModel, screenPermission}.
models::Result<http::Response> health(const AppState& state, const Incoming& incoming);

// GET /health, the first of the root routes.
Route health_route();

}  // namespace app
