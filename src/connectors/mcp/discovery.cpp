/*
 * Talks to a tool server over one session and turns its replies into small, checked JSON objects.
 * The outer runs, probe and run_call, take a snapshot of the configured server, open a session
 * with a single deadline, and close it after the inner work. That work starts with initialize,
 * since list_tools and the call itself rely on the handshake. The snapshot's generation travels
 * along and is compared with the manager's, so a result obtained under a replaced configuration is
 * dropped. Failures come back as error values, which lets the outer runs rename them to a timeout
 * or a cancellation before closing.
 */
#include "connectors/mcp/discovery.hpp"

#include <set>

#include "connectors/schema/arguments.hpp"
#include "models/text.hpp"

namespace mcp {

namespace {

using models::AppError;
using models::json::Value;
using Clock = std::chrono::steady_clock;

// Bounds on what one server may send and one call may carry. The checks below refuse what exceeds
// them and never truncate, so a reader either gets the complete value or an error.
constexpr size_t kMaxPages = 20;
constexpr size_t kMaxTools = 256;
constexpr size_t kCatalogBytes = 2'097'152;
constexpr size_t kCursorBytes = 4'096;
constexpr size_t kToolSchemaBytes = 32'768;
constexpr size_t kDescriptionBytes = 8'192;
constexpr size_t kCallArgumentBytes = 65'536;
constexpr size_t kResultBytes = 262'144;

AppError failed(std::string_view message) {
  return AppError::unavailable(message);
}

bool has_control(std::string_view s) {
  // The loop has no increment of its own: next_char moves i past the character it decodes.
  for (size_t i = 0; i < s.size();) {
    if (models::text::is_control(models::text::next_char(s, i))) return true;
  }
  return false;
}

Value handshake() {
  Value params = Value::object();
  params["capabilities"] = Value::object();
  params["clientInfo"] = Value{{"name", "Ostrel"}, {"version", "0.1.0"}};
  params["protocolVersion"] = kProtocolVersion;
  return params;
}

// The session bounded by the whole-work limit and the stop.
Session bounded(Snapshot snapshot, const McpManager& manager, std::stop_token stop) {
  Session session(std::move(snapshot), manager);
  // The deadline is fixed once, here, so the handshake, every catalog page and the call draw on
  // the same allowance instead of getting a fresh one each.
  session.bound(std::move(stop), Clock::now() + manager.limits().whole);
  return session;
}

}  // namespace

// Sends the handshake and accepts the server only if it answers with exactly the protocol version
// offered and an object under capabilities.tools; an empty object is enough. Must succeed before
// any other request on the session.
models::Status initialize(Session& session) {
  const Value result = TRY(session.request("initialize", handshake()));
  const Value* version = models::json::member(result, "protocolVersion");
  if (!version || !version->is_string() ||
      version->get_ref<const std::string&>() != kProtocolVersion)
    return std::unexpected(failed(kNoNegotiation));
  const Value* capabilities = models::json::member(result, "capabilities");
  const Value* tools = models::json::member(capabilities, "tools");
  if (!tools || !tools->is_object()) return std::unexpected(failed(kNoTools));
  // Set before the notification goes out, so the mark stays even if that send fails; run_call
  // reads it when deciding whether to send a cancellation notice.
  session.set_initialized();
  return session.notify("notifications/initialized");
}

// Copies the known fields of one catalog entry into a new object and drops everything else. An
// error here fails the whole catalog, because list_tools passes it on instead of skipping the
// entry.
models::Result<Value> project_tool(const Value& tool) {
  const Value* name = models::json::member(tool, "name");
  if (!name || !name->is_string()) return std::unexpected(failed(kBadToolName));
  const auto& name_text = name->get_ref<const std::string&>();
  // The length limit counts bytes, not characters: a name of 65 two-byte UTF-8 letters is 130
  // bytes and is refused.
  if (name_text.empty() || name_text.size() > 128 || has_control(name_text))
    return std::unexpected(failed(kBadToolName));
  const Value* schema = models::json::member(tool, "inputSchema");
  const Value* type = models::json::member(schema, "type");
  if (!schema || !schema->is_object() || !type || !type->is_string() ||
      type->get_ref<const std::string&>() != "object")
    return std::unexpected(failed(kSchemaNotObject));
  if (TRY(encoded_len(*schema)) > kToolSchemaBytes) return std::unexpected(failed(kSchemaTooLarge));
  std::string description;
  // A missing description, or one that is not a string, becomes an empty string, so the key is
  // present in every projected tool.
  if (const Value* d = models::json::member(tool, "description"); d && d->is_string()) {
    if (d->get_ref<const std::string&>().size() > kDescriptionBytes)
      return std::unexpected(failed(kDescriptionTooLarge));
    description = d->get<std::string>();
  }
  Value out = Value::object();
  out["description"] = std::move(description);
  out["inputSchema"] = *schema;
  out["name"] = name_text;
  const Value* hint =
      models::json::member(models::json::member(tool, "annotations"), "readOnlyHint");
  // Copied only when the server gave a real boolean, so a missing key stays distinct from an
  // explicit false.
  if (hint && hint->is_boolean()) out["readOnlyHint"] = hint->get<bool>();
  return out;
}

// Follows the server's cursors page by page until one reply has none. Names, cursors, byte total
// and tool count are tracked across all pages, so the limits apply to the catalog as a whole.
models::Result<std::vector<Value>> list_tools(Session& session) {
  std::vector<Value> tools;
  std::set<std::string> names;
  std::set<std::string> cursors;
  std::optional<std::string> cursor;
  size_t total = 0;
  for (size_t page = 1;; ++page) {
    Value params = Value::object();
    if (cursor) params["cursor"] = *cursor;
    const Value result = TRY(session.request("tools/list", params));
    // Counts the full reply, including fields that project_tool drops. Two pages of 1,200,000
    // bytes make 2,400,000 and fail on the second, though each would pass alone.
    total += TRY(encoded_len(result));
    if (total > kCatalogBytes) return std::unexpected(failed(kCatalogTooLarge));
    const Value* listed = models::json::member(result, "tools");
    if (!listed || !listed->is_array()) return std::unexpected(failed(kCatalogInvalid));
    for (const Value& element : *listed) {
      Value tool = TRY(project_tool(element));
      std::string name = tool["name"].get<std::string>();
      // The name is a copy, so moving it into the set leaves the tool intact. Uniqueness matters
      // to call_tool, which looks a tool up by name alone.
      if (!names.insert(std::move(name)).second) return std::unexpected(failed(kDuplicateNames));
      tools.push_back(std::move(tool));
      // Tested after the push: the 256th tool is accepted and the 257th fails the listing.
      if (tools.size() > kMaxTools) return std::unexpected(failed(kTooManyTools));
    }
    const Value* next = models::json::member(result, "nextCursor");
    // Only a missing or null cursor ends the listing; an empty string is an error, not an end.
    if (!next || next->is_null()) return tools;
    if (!next->is_string() || next->get_ref<const std::string&>().empty() ||
        next->get_ref<const std::string&>().size() > kCursorBytes)
      return std::unexpected(failed(kBadCursor));
    // A cursor seen before would lead back to a page already read, so a cycle of any length stops
    // here.
    if (!cursors.insert(next->get<std::string>()).second)
      return std::unexpected(failed(kRepeatedCursor));
    // Reached only when another page is announced: a twentieth page without a cursor has already
    // returned above, while one with a cursor fails.
    if (page >= kMaxPages) return std::unexpected(failed(kTooManyPages));
    cursor = next->get<std::string>();
  }
}

models::Result<Value> discover(Session& session, McpManager& manager, uint64_t generation,
                               const std::string& server_id) {
  TRY_STATUS(initialize(session));
  std::vector<Value> tools = TRY(list_tools(session));
  // Fails when the configuration was replaced during the listing, and the tools just fetched are
  // then discarded.
  TRY_STATUS(manager.record_tool_count(generation, server_id, tools.size()));
  Value out = Value::object();
  out["protocolVersion"] = kProtocolVersion;
  out["serverId"] = server_id;
  out["serverName"] = session.server().name;
  out["tools"] = Value::array();
  for (auto& t : tools) out["tools"].push_back(std::move(t));
  out["untrusted"] = true;
  return out;
}

// Keeps the text blocks in their order and counts the others. A list of text, image, text gives
// two kept blocks and an omitted count of 1.
models::Result<Value> project_result(const Value& result) {
  const Value* content = models::json::member(result, "content");
  if (!content || !content->is_array()) return std::unexpected(failed(kNoContent));
  Value texts = Value::array();
  uint64_t omitted = 0;
  for (const Value& block : *content) {
    const Value* type = models::json::member(block, "type");
    if (block.is_object() && type && type->is_string() &&
        type->get_ref<const std::string&>() == "text") {
      const Value* text = models::json::member(block, "text");
      // A block that calls itself text but has no string fails the whole result; it is not counted
      // as omitted.
      if (!text || !text->is_string()) return std::unexpected(failed(kBadText));
      Value kept = Value::object();
      kept["text"] = *text;
      kept["type"] = "text";
      texts.push_back(std::move(kept));
    } else {
      ++omitted;
    }
  }
  bool is_error = false;
  // A missing flag means no error, but a present flag must be a boolean.
  if (const Value* flag = models::json::member(result, "isError")) {
    if (!flag->is_boolean()) return std::unexpected(failed(kBadErrorFlag));
    is_error = flag->get<bool>();
  }
  Value out = Value::object();
  out["content"] = std::move(texts);
  out["isError"] = is_error;
  out["omittedContentBlocks"] = omitted;
  if (const Value* structured = models::json::member(result, "structuredContent")) {
    if (!structured->is_object()) return std::unexpected(failed(kBadStructured));
    out["structuredContent"] = *structured;
  }
  out["untrusted"] = true;
  // Measured on the reduced object, so omitted blocks cost nothing while structured content counts
  // in full.
  if (TRY(encoded_len(out)) > kResultBytes) return std::unexpected(failed(kResultTooLarge));
  return out;
}

// Fetches the catalog anew for each call, so the arguments are validated against the schema the
// server advertises on this very session.
models::Result<Value> call_tool(Session& session, McpManager& manager, uint64_t generation,
                                const std::string& name, const Value& arguments,
                                const std::function<bool()>& cancelled) {
  TRY_STATUS(initialize(session));
  const std::vector<Value> tools = TRY(list_tools(session));
  const Value* tool = nullptr;
  for (const Value& t : tools) {
    // Points into tools, which must therefore outlive the validation below. At most one entry can
    // match, as list_tools refuses duplicates.
    if (t["name"].get_ref<const std::string&>() == name) tool = &t;
  }
  if (!tool) return std::unexpected(AppError::bad_request(kNotAdvertised));
  TRY_STATUS(connectors::validate_arguments((*tool)["inputSchema"], arguments));
  // Last point at which a cancellation or a new configuration can still keep the tool from being
  // asked to run.
  if (cancelled()) return std::unexpected(AppError::cancelled());
  TRY_STATUS(manager.check_generation(generation));
  Value params = Value::object();
  params["arguments"] = arguments;
  params["name"] = name;
  const Value result = TRY(session.request("tools/call", params));
  // Checked again because the request may have taken long; a reply that arrives after a
  // cancellation or reconfiguration is not returned.
  if (cancelled()) return std::unexpected(AppError::cancelled());
  TRY_STATUS(manager.check_generation(generation));
  return project_result(result);
}

models::Result<Value> probe(McpManager& manager, std::string_view reference, std::stop_token stop) {
  Snapshot snapshot = TRY(manager.snapshot(reference));
  // Both values are copied out first, since the snapshot is moved into the session below.
  const uint64_t generation = snapshot.generation;
  const std::string id = snapshot.server.id;
  Session session = bounded(std::move(snapshot), manager, stop);
  auto outcome = discover(session, manager, generation, id);
  // Whatever error the expired time caused is replaced by one timeout message; a discovery that
  // succeeded is kept.
  if (!outcome && session.ran_out()) outcome = std::unexpected(failed(kDiscoveryTimedOut));
  session.close();
  return outcome;
}

models::Result<Value> run_call(McpManager& manager, std::string_view reference,
                               const std::string& name, const Value& arguments,
                               std::stop_token stop) {
  if (stop.stop_requested()) return std::unexpected(AppError::cancelled());
  // Held rather than passed on with TRY, so arguments that cannot be encoded get the same
  // bad-request answer as oversized ones.
  auto length = encoded_len(arguments);
  if (!arguments.is_object() || !length || *length > kCallArgumentBytes)
    return std::unexpected(AppError::bad_request(kArgumentsTooLarge));
  Snapshot snapshot = TRY(manager.snapshot(reference));
  const uint64_t generation = snapshot.generation;
  Session session = bounded(std::move(snapshot), manager, stop);
  auto outcome = call_tool(session, manager, generation, name, arguments,
                           [&stop] { return stop.stop_requested(); });
  // Cancellation outranks everything, even a success that arrived just before it, and is tested
  // ahead of the timeout.
  if (stop.stop_requested()) {
    outcome = std::unexpected(AppError::cancelled());
  } else if (!outcome && session.ran_out()) {
    outcome = std::unexpected(failed(kCallTimedOut));
  }
  // A request that may have reached the server, whatever stopped it, is named to the server as
  // given up on, a refusal of the credentials included: the tool may have run all the same.
  if (!outcome && session.in_flight() && session.initialized()) {
    Value params = Value::object();
    params["reason"] = "Client cancelled request";
    params["requestId"] = *session.in_flight();
    // Its outcome changes nothing: the call has failed either way.
    (void)session.notify("notifications/cancelled", params, manager.limits().notice);
  }
  // Comes last because the notice above still needs the session.
  session.close();
  return outcome;
}

}  // namespace mcp
