#pragma once
// POST /realtime/client-secret: the desktop app's request for a short-lived realtime secret (or,
// through the relay, a one-time voice ticket) with its voice settings as the raw body.

#include "app/route.hpp"

namespace provider {

// 200 with {expires_at, model, value}, or the error of the settings, the model call or the
// answer check.
models::Result<http::Response> realtime_client_secret(app::AppState& state,
                                                      const app::Incoming& incoming);

// Where a regular voice session starts the background fold of earlier voice-memory days.
void start_voice_memory_fold(const app::AppState& state);

// POST /realtime/client-secret, one of the root routes.
app::Route client_secret_route();

}  // namespace provider
