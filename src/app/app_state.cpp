#include "app/app_state.hpp"

#include "models/text.hpp"

namespace app {

bool is_local_token(std::string_view token) {
  return models::text::is_ascii_identifier(token, "_-", 32, 256);
}

models::Result<AppState> AppState::with_configuration(
    std::string token, ::provider::OpenAi provider, std::string realtime_model,
    routing::ModelRouting models, std::shared_ptr<storage::HistoryStore> history,
    std::shared_ptr<const Permissions> permissions) {
  if (!is_local_token(token)) return std::unexpected(models::AppError::bad_request(kInvalidToken));
  if (!routing::is_model_identifier(realtime_model))
    return std::unexpected(models::AppError::bad_request(routing::kInvalidModels));
  TRY_STATUS(models.validate());

  AppState state;
  state.token = std::make_shared<const std::string>(std::move(token));
  state.provider = std::move(provider);
  state.realtime_model = std::move(realtime_model);
  state.models = std::move(models);
  state.history = std::move(history);
  state.browser = browser::BrowserBridge();
  state.permissions = permissions ? std::move(permissions) : std::make_shared<const NotGranted>();
  return state;
}

}  // namespace app
