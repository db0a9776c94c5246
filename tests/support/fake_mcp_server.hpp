#pragma once
// A tool server of the streamable HTTP transport on 127.0.0.1, and a connected-app service, both
// scripted over the fake service: every request is recorded exactly as received. A tool server's
// session is one endpoint that answers its messages in order, so a test scripts the answers of
// one session (the handshake, the acknowledged notification, the catalog pages, the call, the
// session's end) and reads back what the client sent, headers included.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/json.hpp"
#include "support/fake_model_service.hpp"

namespace testing_support {

inline constexpr std::string_view kMcpPath = "/mcp";

// A JSON-RPC response to request `id`.
inline std::string rpc_response(uint64_t id, const models::json::Value& result) {
  return models::json::dump(
      models::json::Value{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// The answer to "initialize": the negotiated version and a tools capability, with the session id
// the server issues (none: no header).
inline ScriptedAnswer mcp_initialized(std::optional<std::string> session_id = "sess-1",
                                      std::string version = "2025-11-25") {
  auto answer = ScriptedAnswer::json(
      200,
      rpc_response(
          1, models::json::Value{
                 {"protocolVersion", version},
                 {"capabilities", models::json::Value{{"tools", models::json::Value::object()}}},
                 {"serverInfo", models::json::Value{{"name", "fake"}, {"version", "1"}}}}));
  if (session_id) answer.headers.emplace_back("Mcp-Session-Id", *session_id);
  return answer;
}

// 202 without a body: a notification taken.
inline ScriptedAnswer mcp_accepted() {
  ScriptedAnswer a;
  a.status = 202;
  return a;
}

inline models::json::Value mcp_tool(std::string name, std::string description = "Echoes text.") {
  return models::json::Value{
      {"name", std::move(name)},
      {"description", std::move(description)},
      {"inputSchema",
       models::json::Value{{"type", "object"},
                           {"properties", models::json::Value{{"text", {{"type", "string"}}}}},
                           {"required", models::json::Value::array({"text"})}}}};
}

// One catalog page answering request `id`, as an event stream when `events`.
inline ScriptedAnswer mcp_tools_page(uint64_t id, std::vector<models::json::Value> tools,
                                     std::optional<std::string> next = std::nullopt,
                                     bool events = false) {
  models::json::Value result{{"tools", models::json::Value::array()}};
  for (auto& t : tools) result["tools"].push_back(std::move(t));
  if (next) result["nextCursor"] = *next;
  if (events) return ScriptedAnswer::events({"data: " + rpc_response(id, result) + "\n\n"});
  return ScriptedAnswer::json(200, rpc_response(id, result));
}

inline ScriptedAnswer mcp_text_result(uint64_t id, std::string text) {
  return ScriptedAnswer::json(
      200, rpc_response(id, models::json::Value{
                                {"content", models::json::Value::array({models::json::Value{
                                                {"type", "text"}, {"text", std::move(text)}}})}}));
}

// The answer to the DELETE that ends a session.
inline ScriptedAnswer mcp_closed() {
  return ScriptedAnswer::json(200, "{}");
}

class FakeMcpServer {
 public:
  // "http://127.0.0.1:PORT/mcp"
  std::string url() const { return service.url(kMcpPath); }
  void script(std::vector<ScriptedAnswer> answers) {
    service.script(std::string(kMcpPath), std::move(answers));
  }
  // The JSON-RPC messages the client posted, in order (DELETEs are not among them).
  std::vector<models::json::Value> messages() const {
    std::vector<models::json::Value> out;
    for (const auto& r : service.requests()) {
      if (r.method != "POST") continue;
      auto parsed = models::json::parse(r.body);
      out.push_back(parsed ? *parsed : models::json::Value());
    }
    return out;
  }
  std::vector<RecordedRequest> requests() const { return service.requests(); }

  FakeModelService service;
};

// The connected-app service: its base URL ends with the API version path.
class FakeConnectedApps {
 public:
  std::string base_url() const { return service.url("/api/v3.1"); }
  void script(std::string path, std::vector<ScriptedAnswer> answers) {
    service.script("/api/v3.1" + path, std::move(answers));
  }
  void script(std::string path, ScriptedAnswer answer) {
    service.script("/api/v3.1" + path, std::move(answer));
  }
  std::vector<RecordedRequest> requests() const { return service.requests(); }

  FakeModelService service;
};

// A service account object of that user.
inline models::json::Value service_account(std::string id, std::string toolkit, std::string user_id,
                                           std::string status = "ACTIVE") {
  return models::json::Value{{"id", std::move(id)},
                             {"user_id", std::move(user_id)},
                             {"toolkit", models::json::Value{{"slug", std::move(toolkit)}}},
                             {"status", std::move(status)},
                             {"is_disabled", false}};
}

inline ScriptedAnswer accounts_page(std::vector<models::json::Value> items,
                                    std::optional<std::string> next = std::nullopt) {
  models::json::Value body{{"items", models::json::Value::array()}};
  for (auto& i : items) body["items"].push_back(std::move(i));
  if (next) body["next_cursor"] = *next;
  return ScriptedAnswer::json(200, models::json::dump(body));
}

}  // namespace testing_support
