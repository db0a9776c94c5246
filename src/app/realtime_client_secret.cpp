#include "app/realtime_client_secret.hpp"

#include "provider/client_secret.hpp"
#include "provider/realtime_request.hpp"
#include "voice/session_options.hpp"

namespace app {

void start_voice_memory_fold(const AppState&) {
  // The fold runs as a task nobody waits for, with a copy of the model client retagged
  // "memory", the chat model and the voice-memory handle, and its outcome never reaches the
  // session's answer. Voice memory is not part of the runtime yet, so there is nothing to fold.
}

models::Result<http::Response> realtime_client_secret(AppState& state, const Call& call) {
  voice::VoiceSessionOptions options =
      TRY(voice::VoiceSessionOptions::from_body(call.request.body));
  models::json::Sorted body = TRY(provider::realtime_request(state.realtime_model, options));
  models::json::Value answer =
      TRY(state.provider.post("/realtime/client_secrets", std::move(body)));
  // Started before the answer is checked, so a session whose answer is unusable still folds.
  if (!options.preview) start_voice_memory_fold(state);
  models::json::Sorted secret =
      TRY(provider::sanitize_client_secret(std::move(answer), state.realtime_model));
  return http::Response::json(200, models::json::dump(secret));
}

}  // namespace app
