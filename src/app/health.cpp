#include "app/health.hpp"

#include "app/desktop_input.hpp"

namespace app {

models::Result<http::Response> health(AppState& state, const Call&) {
  bool screen = state.permissions && state.permissions->screen_capture();
  bool accessibility = state.permissions && state.permissions->accessibility();
  // An assembled object: nlohmann::json writes its members in ascending byte order.
  models::json::Sorted body = models::json::Sorted::object();
  body["ok"] = true;
  body["configured"] = state.provider.key_present();
  body["realtimeModel"] = state.realtime_model;
  body["agentModel"] = state.models.agent;
  body["chatModel"] = state.models.chat;
  body["deepModel"] = state.models.deep;
  body["historyPersistent"] = state.history != nullptr;
  std::optional<std::string> history_error = state.history ? state.history->error() : std::nullopt;
  body["historyError"] = history_error ? models::json::Sorted(*history_error) : nullptr;
  body["screenPermission"] = screen;
  body["accessibilityPermission"] = accessibility;
  body["nativeControlSupported"] = true;
  body["desktopInput"] = desktop_input_enabled();
  return http::Response::json(200, models::json::dump(body));
}

}  // namespace app
