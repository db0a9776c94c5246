#include "app/health.hpp"

#include "app/service_facts.hpp"

namespace app {

namespace {

// Appends `text` as a JSON string. Plain printable ASCII is written as it is; anything else goes
// through the JSON writer, so the escapes are exactly its own.
void append_string(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      out += models::json::dump(models::json::Sorted(text));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

void append_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

}  // namespace

models::Result<http::Response> health(const AppState& state, const Incoming&) {
  bool screen = state.permissions && state.permissions->screen_capture();
  bool accessibility = state.permissions && state.permissions->accessibility();
  bool configured = state.facts && state.facts->configured(state);
  std::optional<std::string> history_error =
      state.facts ? state.facts->history_error(state) : std::nullopt;
  // An assembled object, written directly: its members in ascending byte order, as the JSON
  // writer orders an assembled object's members.
  std::string body;
  body.reserve(320 + state.realtime_model.size() + state.models.agent.size() +
               state.models.chat.size() + state.models.deep.size() +
               (history_error ? history_error->size() : 0));
  body += R"({"accessibilityPermission":)";
  append_bool(body, accessibility);
  body += R"(,"agentModel":)";
  append_string(body, state.models.agent);
  body += R"(,"chatModel":)";
  append_string(body, state.models.chat);
  body += R"(,"configured":)";
  append_bool(body, configured);
  body += R"(,"deepModel":)";
  append_string(body, state.models.deep);
  body += R"(,"desktopInput":)";
  append_bool(body, state.desktop_input);
  body += R"(,"historyError":)";
  if (history_error)
    append_string(body, *history_error);
  else
    body += "null";
  body += R"(,"historyPersistent":)";
  append_bool(body, state.history != nullptr);
  body += R"(,"nativeControlSupported":true,"ok":true,"realtimeModel":)";
  append_string(body, state.realtime_model);
  body += R"(,"screenPermission":)";
  append_bool(body, screen);
  body += '}';
  return http::Response::json(200, std::move(body));
}

Route health_route() {
  return quick_get("/health", health);
}

}  // namespace app
