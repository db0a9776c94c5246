#pragma once
// The request body that sets up one realtime voice session: model, instructions, how speech is
// heard and spoken, when the model takes its turn, and which tools it may call. The same body
// becomes a short voice preview when the options ask for one.

#include <string_view>

#include "models/app_error.hpp"
#include "models/json.hpp"
#include "voice/session_options.hpp"

namespace provider {

// The prompt of every regular voice session, before its reply-language sentence.
extern const std::string_view kVoicePrompt;

// Checks the options again (their refusal is returned unchanged), then builds the body.
models::Result<models::json::Sorted> realtime_request(std::string_view model,
                                                      const voice::VoiceSessionOptions& options);

}  // namespace provider
