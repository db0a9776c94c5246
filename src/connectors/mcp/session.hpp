#pragma once
// One session with a tool server over the streamable HTTP transport: JSON-RPC 2.0 messages, each
// a POST to the server's one endpoint, answered by one JSON text or an event stream. A session
// serves one discovery or one tool call and is then closed. It never retries; every failure is
// one fixed text, and nothing of the server's own error reaches the caller.
//
// The work a session serves may be bounded (a time limit, the task's cancellation): a request
// that is abandoned for either stops where it stands and leaves its id in `in_flight`, so the
// caller can tell the server it gave up.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "connectors/mcp/registry.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace mcp {

inline constexpr std::string_view kProtocolVersion = "2025-11-25";
inline constexpr size_t kReplyBytes = 1'048'576;

inline constexpr std::string_view kRequestFailed =
    "MCP request failed; remote tool outcomes may be unknown.";
inline constexpr std::string_view kUnreachable = "MCP server could not be reached.";
inline constexpr std::string_view kRedirect =
    "MCP redirects are disabled. Configure the final endpoint URL.";
inline constexpr std::string_view kAuthRejected =
    "MCP server rejected authentication. Check its bearer token or access settings.";
inline constexpr std::string_view kNotFound =
    "MCP endpoint or session was not found; tool calls are not retried.";
inline constexpr std::string_view kHttpError = "MCP server returned an HTTP error.";
inline constexpr std::string_view kNotAcknowledged =
    "MCP server did not acknowledge a notification.";
inline constexpr std::string_view kBadSessionHeader = "Invalid MCP session header.";
inline constexpr std::string_view kTooLarge = "MCP response exceeds the size limit.";
inline constexpr std::string_view kContentType = "MCP server returned an unsupported content type.";
inline constexpr std::string_view kStreamFailed = "MCP response stream failed.";
inline constexpr std::string_view kNotJson = "MCP response is not valid JSON.";
inline constexpr std::string_view kGotNotification =
    "MCP request received a notification instead of its response.";
inline constexpr std::string_view kEventNotJson = "MCP event contains invalid JSON.";
inline constexpr std::string_view kStreamEnded = "MCP stream ended before the response arrived.";
inline constexpr std::string_view kBadVersion = "MCP response has an invalid JSON-RPC version.";
inline constexpr std::string_view kClientCapability =
    "MCP server requested an unsupported client capability.";
inline constexpr std::string_view kRemoteError = "MCP server reported a protocol or tool error.";
inline constexpr std::string_view kNoResult = "MCP response is missing its result.";
inline constexpr std::string_view kMismatch = "MCP response did not match its request.";
inline constexpr std::string_view kInvalidJson = "Invalid MCP JSON.";

// Success for 2xx, else the error of that status.
models::Status check_status(uint16_t status);

// The `result` object of the response to `id`; none for a notification from the server.
models::Result<std::optional<models::json::Value>> rpc_result(const models::json::Value& message,
                                                              uint64_t id);

// The compact encoding's length; 400 "Invalid MCP JSON." when the value cannot be written.
models::Result<size_t> encoded_len(const models::json::Value& value);

// The reader of one event-stream reply; its state carries over from one chunk to the next.
class Sse {
 public:
  // The result once the response to `id` is complete; none while it is not.
  models::Result<std::optional<models::json::Value>> push(std::string_view chunk, uint64_t id);

 private:
  std::string line_;
  std::string data_;
  bool after_cr_ = false;
};

class Session {
 public:
  Session(Snapshot snapshot, McpManager manager)
      : server_(std::move(snapshot.server)), manager_(std::move(manager)) {}

  // Bounds the session's work: a stop (the task's cancellation) and a deadline for the whole
  // work. A request abandoned for either fails and leaves `in_flight` set.
  void bound(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
    stop_ = std::move(stop);
    deadline_ = deadline;
  }
  // Whether a request was abandoned because the deadline passed, or for the stop.
  bool ran_out() const { return ran_out_; }
  bool stopped() const { return stop_.stop_requested(); }

  models::Result<models::json::Value> request(std::string_view method,
                                              const models::json::Value& params);
  // `limit` replaces the client's own time limit for this one notification.
  models::Status notify(std::string_view method,
                        const std::optional<models::json::Value>& params = std::nullopt,
                        std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Ends the server's session (a DELETE within its own short limit) when it issued one.
  void close();

  const McpServerConfig& server() const { return server_; }
  const std::optional<uint64_t>& in_flight() const { return in_flight_; }
  const std::optional<std::string>& session_id() const { return session_id_; }
  bool initialized() const { return initialized_; }
  void set_initialized() { initialized_ = true; }

 private:
  net::ClientRequest base(std::string method) const;
  // The time left for one request: the client's limit, cut to the deadline; none once passed.
  std::optional<std::chrono::milliseconds> time_left(std::chrono::milliseconds limit) const;

  std::optional<uint64_t> in_flight_;
  McpServerConfig server_;
  std::optional<std::string> session_id_;
  McpManager manager_;
  uint64_t next_id_ = 1;
  bool initialized_ = false;

  std::stop_token stop_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool ran_out_ = false;
};

}  // namespace mcp
