#pragma once
// What a session does with a server: the handshake and the whole tool catalog (discovery), and
// one call of an advertised tool with its result reduced to text blocks. Every tool's words and
// results are the server's own and reach agents marked as untrusted.
//
// The runs below are what the probe route and the agent turn do around them: a fresh session,
// the time limit of the whole work, the notice of a request given up on, and the session's end.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/mcp/registry.hpp"
#include "connectors/mcp/session.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace mcp {

inline constexpr std::string_view kNoNegotiation =
    "MCP server did not negotiate protocol 2025-11-25.";
inline constexpr std::string_view kNoTools = "MCP server does not advertise tools.";
inline constexpr std::string_view kCatalogTooLarge = "MCP tool catalog exceeds the size limit.";
inline constexpr std::string_view kCatalogInvalid = "MCP tool catalog is invalid.";
inline constexpr std::string_view kDuplicateNames = "MCP tool catalog contains duplicate names.";
inline constexpr std::string_view kTooManyTools = "MCP tool catalog exceeds 256 tools.";
inline constexpr std::string_view kRepeatedCursor = "MCP tool pagination repeated a cursor.";
inline constexpr std::string_view kTooManyPages = "MCP tool pagination exceeds 20 pages.";
inline constexpr std::string_view kBadCursor = "MCP tool pagination cursor is invalid.";
inline constexpr std::string_view kBadToolName = "MCP tool name is invalid.";
inline constexpr std::string_view kSchemaNotObject =
    "MCP tool input schema must describe an object.";
inline constexpr std::string_view kSchemaTooLarge = "MCP tool input schema is too large.";
inline constexpr std::string_view kDescriptionTooLarge = "MCP tool description is too large.";
inline constexpr std::string_view kDiscoveryTimedOut = "MCP discovery timed out.";

inline constexpr std::string_view kNotAdvertised = "MCP tool was not advertised by this server.";
inline constexpr std::string_view kArgumentsTooLarge =
    "MCP tool arguments must be an object smaller than 64 KiB.";
inline constexpr std::string_view kCallTimedOut =
    "MCP tool call timed out; its remote outcome is unknown.";
inline constexpr std::string_view kNoContent = "MCP tool result has no content array.";
inline constexpr std::string_view kBadText = "MCP text result is invalid.";
inline constexpr std::string_view kBadErrorFlag = "MCP tool error status is invalid.";
inline constexpr std::string_view kBadStructured = "MCP structured result must be an object.";
inline constexpr std::string_view kResultTooLarge = "MCP tool result exceeds the 256 KiB limit.";

models::Status initialize(Session& session);
models::Result<std::vector<models::json::Value>> list_tools(Session& session);
// {description, inputSchema, name, readOnlyHint?}
models::Result<models::json::Value> project_tool(const models::json::Value& tool);
// {protocolVersion, serverId, serverName, tools, untrusted}; records the server's tool count.
models::Result<models::json::Value> discover(Session& session, McpManager& manager,
                                             uint64_t generation, const std::string& server_id);

// {content, isError, omittedContentBlocks, structuredContent?, untrusted}
models::Result<models::json::Value> project_result(const models::json::Value& result);
// `cancelled` tells whether the task has been cancelled by now.
models::Result<models::json::Value> call_tool(Session& session, McpManager& manager,
                                              uint64_t generation, const std::string& name,
                                              const models::json::Value& arguments,
                                              const std::function<bool()>& cancelled);

// A discovery of the server named by `reference` on a session of its own, within the whole-work
// limit and stopped by `stop`; the session is closed whatever the outcome.
models::Result<models::json::Value> probe(McpManager& manager, std::string_view reference,
                                          std::stop_token stop = {});

// One call of a tool on a session of its own, within the whole-work limit and raced against the
// task's cancellation (`stop`); a request given up on is named to the server in a notice, and
// the session is closed whatever the outcome. Fails with 409 when the task was cancelled.
models::Result<models::json::Value> run_call(McpManager& manager, std::string_view reference,
                                             const std::string& name,
                                             const models::json::Value& arguments,
                                             std::stop_token stop);

}  // namespace mcp
