#include "app/health.hpp"

#include "app/service_facts.hpp"

namespace app {

models::Result<http::Response> health(AppState& state, const Incoming&) {
  bool screen = state.permissions && state.permissions->screen_capture();
  bool accessibility = state.permissions && state.permissions->accessibility();
  bool configured = state.facts && state.facts->configured(state);
  std::optional<std::string> history_error =
      state.facts ? state.facts->history_error(state) : std::nullopt;
  // An assembled object: nlohmann::json writes its members in ascending byte order.
  models::json::Sorted body = models::json::Sorted::object();
  body["ok"] = true;
  body["configured"] = configured;
  body["realtimeModel"] = state.realtime_model;
  body["agentModel"] = state.models.agent;
  body["chatModel"] = state.models.chat;
  body["deepModel"] = state.models.deep;
  body["historyPersistent"] = state.history != nullptr;
  body["historyError"] = history_error ? models::json::Sorted(*history_error) : nullptr;
  body["screenPermission"] = screen;
  body["accessibilityPermission"] = accessibility;
  body["nativeControlSupported"] = true;
  body["desktopInput"] = state.desktop_input;
  return answer(body);
}

Route health_route() {
  return get("/health", health);
}

}  // namespace app
