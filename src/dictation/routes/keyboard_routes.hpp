#pragma once
// GET /dictation/keyboard and POST /dictation/warm: advice on the Globe (fn) key, and one small
// request that opens the connection to the model service before a recording arrives.

#include <chrono>

#include "dictation/keyboard/keyboard.hpp"
#include "models/json.hpp"
#include "provider/openai.hpp"

namespace dictation::routes {

// The warm-up request's whole time, connecting included.
inline constexpr std::chrono::milliseconds kWarmTimeout{4000};

// The advice for the Mac's current Globe key setting; never fails.
models::json::Sorted keyboard_advice();

// Whether the model service (or the hosted relay) answered one GET through the client's shared
// connection pool. No key: false, and nothing is sent. The relay counts only with a 2xx status;
// the direct service with any status. Neither metered nor gated.
bool warm_up(const provider::OpenAi& client, std::chrono::milliseconds timeout = kWarmTimeout);

}  // namespace dictation::routes
