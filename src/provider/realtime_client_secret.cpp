#include "provider/realtime_client_secret.hpp"

#include "provider/client_secret.hpp"
#include "provider/openai.hpp"
#include "provider/realtime_request.hpp"
#include "voice/session_options.hpp"

namespace provider {

void start_voice_memory_fold(const app::AppState&) {
  // The fold runs as a task nobody waits for, with a copy of the model client retagged
  // "memory", the chat model and the voice-memory handle, and its outcome never reaches the
  // session's answer. Voice memory is not part of the runtime yet, so there is nothing to fold.
}

models::Result<http::Response> realtime_client_secret(app::AppState& state,
                                                      const app::Incoming& incoming) {
  voice::VoiceSessionOptions options =
      TRY(voice::VoiceSessionOptions::from_body(incoming.request.body));
  models::json::Sorted body = TRY(realtime_request(state.realtime_model, options));
  models::json::Value answer =
      TRY(state.provider->post("/realtime/client_secrets", std::move(body)));
  // Started before the answer is checked, so a session whose answer is unusable still folds.
  if (!options.preview) start_voice_memory_fold(state);
  models::json::Sorted secret =
      TRY(sanitize_client_secret(std::move(answer), state.realtime_model));
  return app::answer(secret);
}

app::Route client_secret_route() {
  return app::post_raw("/realtime/client-secret", realtime_client_secret);
}

}  // namespace provider
