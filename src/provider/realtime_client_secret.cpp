/*
 * Turns a raw voice-settings body into a provider call and answers with the sanitized secret. The
 * settings become a session request, which is posted, and the reply is filtered before it leaves.
 * A refused setting returns at once, so it costs no network call.
 */
#include "provider/realtime_client_secret.hpp"

#include "provider/client_secret.hpp"
#include "provider/openai.hpp"
#include "provider/realtime_request.hpp"
#include "voice/session_options.hpp"

namespace provider {

models::Result<http::Response> realtime_client_secret(app::AppState& state,
                                                      const app::Incoming& incoming,
                                                      const SessionStarted& started) {
  voice::VoiceSessionOptions options =
      TRY(voice::VoiceSessionOptions::from_body(incoming.request.body));
  models::json::Sorted body = TRY(realtime_request(state.realtime_model, options));
  models::json::Value answer =
      TRY(state.provider->post("/realtime/client_secrets", std::move(body)));
  // Started before the answer is checked, so a session whose answer is unusable still folds.
  if (!options.preview && started) started(state);
  // The raw answer is moved away here, so later code can return only the sanitized value.
  models::json::Sorted secret =
      TRY(sanitize_client_secret(std::move(answer), state.realtime_model));
  return app::answer(secret);
}

// The handler owns the callback, which may be empty because it is tested before being called.
app::Route client_secret_route(SessionStarted started) {
  return app::post_raw(
      "/realtime/client-secret",
      [started = std::move(started)](app::AppState& state, const app::Incoming& incoming) {
        return realtime_client_secret(state, incoming, started);
      });
}

}  // namespace provider
