#pragma once
// POST /realtime/client-secret: the desktop app's request for a short-lived realtime secret (or,
// through the relay, a one-time voice ticket) with its voice settings as the raw body.

#include <functional>

#include "app/route.hpp"

namespace provider {

// What a regular (not preview) voice session starts once the provider has answered: the
// background fold of earlier voice-memory days, which the composition root hands in. It must not
// wait for the fold.
using SessionStarted = std::function<void(const app::AppState&)>;

// 200 with {expires_at, model, value}, or the error of the settings, the model call or the
// answer check.
models::Result<http::Response> realtime_client_secret(app::AppState& state,
                                                      const app::Incoming& incoming,
                                                      const SessionStarted& started = {});

// POST /realtime/client-secret, one of the root routes.
app::Route client_secret_route(SessionStarted started = {});

}  // namespace provider
