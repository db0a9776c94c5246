/*
 * Checks a start-up configuration and turns it into the state the server shares, stopping at the
 * first refused value.
 */
#include "app/app_state.hpp"

#include "models/text.hpp"

namespace app {

bool is_local_token(std::string_view token) {
  return models::text::is_ascii_identifier(token, "_-", 32, 256);
}

models::Status AppState::check_configuration(std::string_view token,
                                             std::string_view realtime_model,
                                             const routing::ModelRouting& models) {
  if (!is_local_token(token)) return std::unexpected(models::AppError::bad_request(kInvalidToken));
  if (!routing::is_model_identifier(realtime_model))
    return std::unexpected(models::AppError::bad_request(routing::kInvalidModels));
  return models.validate();
}

models::Result<AppState> AppState::with_configuration(AppState configuration) {
  // The token handle must be tested first, because the next step dereferences it.
  if (!configuration.token) return std::unexpected(models::AppError::bad_request(kInvalidToken));
  TRY_STATUS(check_configuration(*configuration.token, configuration.realtime_model,
                                 configuration.models));

  // Filled in after the checks, so a state returned from here has a permissions object to ask, one
  // that grants nothing if none was given.
  if (!configuration.permissions) configuration.permissions = std::make_shared<const NotGranted>();
  return configuration;
}

}  // namespace app
