// What tool servers and the connected-app service send back, and the connector configuration the
// app sends. The input is a name on the first line and the rest after it:
//   message  one JSON-RPC message read as the response to request 1: a result is an object, and
//            the same message read for another id is never that result;
//   events   an event-stream reply: read in two chunks cut anywhere, it gives the same outcome as
//            read in one piece, and a result is an object;
//   tool     one element of a tool catalog: a projected tool keeps its name, holds an object
//            schema within the size limit and a description within its limit;
//   result   the result of a tool call: a projected result is within 256 KiB, keeps only text
//            blocks and counts the others;
//   account  a service account object of one user: an account read has a safe id, a toolkit
//            slug, its display name and one of the known statuses;
//   config   a connector configuration: one that reads and passes its checks is installed, the
//            same one again changes nothing, and no answer of the registry carries a token.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "connectors/client.hpp"
#include "connectors/configuration.hpp"
#include "connectors/connectors.hpp"
#include "connectors/mcp/discovery.hpp"
#include "connectors/mcp/session.hpp"
#include "models/json.hpp"
#include "models/text.hpp"
#include "property.hpp"
#include "records.hpp"

namespace {

using models::json::Value;

void check_message(const Value& message) {
  auto got = mcp::rpc_result(message, 1);
  if (got && *got) {
    fuzz::check((*got)->is_object(), "a result is an object");
    auto other = mcp::rpc_result(message, 2);
    fuzz::check(!other || !*other, "a result answers one request only");
  }
}

void check_events(std::string_view text) {
  mcp::Sse whole;
  auto once = whole.push(text, 1);
  const size_t cut = text.empty() ? 0 : (static_cast<unsigned char>(text[0]) * 7919u) % text.size();
  mcp::Sse split;
  auto first = split.push(text.substr(0, cut), 1);
  models::Result<std::optional<Value>> twice = first;
  if (first && !*first) twice = split.push(text.substr(cut), 1);
  fuzz::check(once.has_value() == twice.has_value(), "chunking does not change a failure");
  if (once && twice) {
    fuzz::check(once->has_value() == twice->has_value(), "chunking does not change a result");
    if (*once) fuzz::check(**once == **twice && (*once)->is_object(), "the same object result");
  } else if (!once && !twice) {
    fuzz::check(once.error() == twice.error(), "the same failure");
  }
}

void check_tool(const Value& element) {
  auto tool = mcp::project_tool(element);
  if (!tool) return;
  fuzz::check((*tool)["name"] == element["name"], "a projected tool keeps its name");
  fuzz::check((*tool)["inputSchema"].is_object() && (*tool)["inputSchema"].dump().size() <= 32'768,
              "an object schema within its limit");
  fuzz::check((*tool)["description"].get_ref<const std::string&>().size() <= 8'192,
              "a description within its limit");
}

void check_result(const Value& result) {
  auto projected = mcp::project_result(result);
  if (!projected) return;
  fuzz::check(projected->dump().size() <= 262'144, "a result within 256 KiB");
  const auto& content = (*projected)["content"];
  const uint64_t omitted = (*projected)["omittedContentBlocks"].get<uint64_t>();
  fuzz::check(content.size() + omitted == result["content"].size(), "every block kept or counted");
  for (const auto& block : content)
    fuzz::check(block.size() == 2 && block["type"] == "text" && block["text"].is_string(),
                "only text blocks");
}

void check_account(const Value& object) {
  constexpr std::string_view user = "ostrel-3f0c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";
  auto read = connectors::account(object, user);
  if (!read) return;
  static const std::set<std::string> statuses = {"ACTIVE",       "FAILED",   "EXPIRED",
                                                 "REVOKED",      "INACTIVE", "INITIATED",
                                                 "INITIALIZING", "DISABLED"};
  fuzz::check(connectors::safe_id(read->id), "a safe account id");
  fuzz::check(!read->toolkit.empty() && read->toolkit.size() <= 80, "a toolkit slug");
  fuzz::check(read->name == connectors::toolkit_name(read->toolkit), "its display name");
  fuzz::check(statuses.contains(read->status), "a known status");
  fuzz::check(read->label.size() <= 240, "a label within its limit");
}

void check_config(const Value& value) {
  auto read = connectors::ConnectorConfiguration::from_json(value, "");
  if (!read) return;
  auto holder = connectors::Connectors::with_base_url("http://127.0.0.1:1/api/v3.1");
  if (!holder) fuzz::fail("a holder for a loopback service");
  connectors::Connectors& c = **holder;
  const bool valid = read->validate().has_value();
  auto configured = c.configure(*read);
  fuzz::check(configured.has_value() == valid,
              "a configuration is installed exactly when it is valid");
  if (!configured) return;
  const uint64_t generation = c.mcp().generation();
  fuzz::check(c.configure(*read).has_value() && c.mcp().generation() == generation,
              "the same configuration again changes nothing");
  const std::string list = models::json::dump(c.mcp().public_list());
  const std::string summary = models::json::dump(c.onboarding_context());
  const auto shown = [&](const std::string& token) {
    for (const auto& s : read->mcpServers) {
      if ((s.id + s.name + s.url).find(token) != std::string::npos) return true;
    }
    return false;
  };
  for (const auto& server : read->mcpServers) {
    if (server.bearerToken.size() < 8 || shown(server.bearerToken)) continue;
    fuzz::check(list.find(server.bearerToken) == std::string::npos &&
                    summary.find(server.bearerToken) == std::string::npos,
                "no token in an answer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Named input = fuzz::named(data, size);
  if (input.name == "events") {
    check_events(input.text);
    return 0;
  }
  auto value = models::json::parse(input.text, models::json::Duplicates::keep_last);
  if (!value) return 0;
  if (input.name == "message") {
    check_message(*value);
  } else if (input.name == "tool") {
    check_tool(*value);
  } else if (input.name == "result") {
    check_result(*value);
  } else if (input.name == "account") {
    check_account(*value);
  } else if (input.name == "config") {
    check_config(*value);
  }
  return 0;
}
