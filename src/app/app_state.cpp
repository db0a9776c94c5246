#include "app/app_state.hpp"

#include "models/text.hpp"

namespace app {

bool is_local_token(std::string_view token) {
  return models::text::is_ascii_identifier(token, "_-", 32, 256);
}

models::Result<AppState> AppState::with_configuration(AppState configuration) {
  if (!configuration.token || !is_local_token(*configuration.token))
    return std::unexpected(models::AppError::bad_request(kInvalidToken));
  if (!routing::is_model_identifier(configuration.realtime_model))
    return std::unexpected(models::AppError::bad_request(routing::kInvalidModels));
  TRY_STATUS(configuration.models.validate());

  if (!configuration.permissions) configuration.permissions = std::make_shared<const NotGranted>();
  return configuration;
}

}  // namespace app
