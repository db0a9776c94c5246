#include "app/app_state.hpp"

namespace app {

bool is_local_token(std::string_view token) {
  if (token.size() < 32 || token.size() > 256) return false;
  for (char c : token) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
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
