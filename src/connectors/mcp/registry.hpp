#pragma once
// The tool servers the user configured, kept in memory only (the app sends them again after
// every start) with a generation that goes up at every configuration, the tool counts that
// discovery found, and the one HTTP client of all traffic to them: no proxy, no redirect. A
// token is only ever copied into a session's requests; no answer of the registry carries one.
//
// `McpManager` is a handle: copies share the configuration and the client.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "net/http_client.hpp"

namespace receipt {
class Ledger;
}

namespace mcp {

inline constexpr size_t kMaxServers = 32;

inline constexpr std::string_view kTooManyServers = "At most 32 MCP servers can be configured.";
inline constexpr std::string_view kBadId = "MCP server ID must be a UUID.";
inline constexpr std::string_view kBadName = "MCP server name must contain 1–120 characters.";
inline constexpr std::string_view kBadUrl = "MCP endpoint URL is invalid.";
inline constexpr std::string_view kNoHost = "MCP endpoint requires a host.";
inline constexpr std::string_view kInsecureUrl =
    "Use HTTPS for MCP, or HTTP on localhost. Put tokens in the bearer field, not the URL.";
inline constexpr std::string_view kBadToken = "MCP bearer token is invalid.";
inline constexpr std::string_view kDuplicateIds = "MCP server IDs must be unique.";
inline constexpr std::string_view kNotConfigured =
    "MCP server is not configured. Call mcp_list_tools without serverId to see the configured "
    "servers and their IDs.";

struct McpServerConfig {
  std::string id;
  std::string name;
  std::string url;
  std::string bearerToken;

  models::Status validate() const;
  bool operator==(const McpServerConfig&) const = default;
  static models::json::Read<McpServerConfig> from_json(const models::json::Value& v,
                                                       const std::string& path);
};

constexpr auto fields(models::json::Of<McpServerConfig>) {
  namespace json = models::json;
  using R = McpServerConfig;
  std::tuple members{
      json::required("id", &R::id),
      json::required("name", &R::name),
      json::required("url", &R::url),
      json::defaulted("bearerToken", &R::bearerToken),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).expects("struct McpServerConfig");
}

// The time limits of the traffic to tool servers; tests shorten them.
struct Limits {
  std::chrono::milliseconds connect{8'000};
  std::chrono::milliseconds request{30'000};
  // A whole discovery or tool call: handshake, catalog and the call.
  std::chrono::milliseconds whole{60'000};
  // The notice that the client gave up on a request, and the end of a session.
  std::chrono::milliseconds notice{2'000};
  std::chrono::milliseconds close{2'000};
};

// A server as an agent names it: its id and name.
struct ServerName {
  std::string id;
  std::string name;
};

struct Snapshot {
  McpServerConfig server;
  uint64_t generation = 0;
};

class McpManager {
 public:
  // 503 "Could not create MCP client." when the client cannot be made. `ledger` (may be none)
  // receives a row for every request sent.
  static models::Result<McpManager> create(std::shared_ptr<receipt::Ledger> ledger,
                                           Limits limits = {});

  // Replaces the list when every record passes; a refused list changes nothing.
  models::Status configure(const std::vector<McpServerConfig>& servers);
  // {"servers": [{hasBearerToken, id, name, toolCount, url}...]}, never a token.
  models::json::Sorted public_list() const;
  // A full copy of the server named by id (exactly) or else by its one trimmed name (ASCII case
  // ignored), and the generation; 400 otherwise.
  models::Result<Snapshot> snapshot(std::string_view reference) const;
  models::Result<ServerName> server(std::string_view reference) const;
  // 409 "Task cancelled." once the configuration changed since that generation.
  models::Status check_generation(uint64_t generation) const;
  // Records a discovery's tool count while the generation is unchanged (409 otherwise).
  models::Status record_tool_count(uint64_t generation, const std::string& server_id,
                                   uint64_t count);
  uint64_t generation() const;

  net::HttpClient& client() const { return *shared_->client; }
  receipt::Ledger* ledger() const { return shared_->ledger.get(); }
  const Limits& limits() const { return shared_->limits; }

 private:
  struct Configuration {
    std::vector<McpServerConfig> servers;
    std::map<std::string, uint64_t> tool_counts;
    uint64_t generation = 0;
  };
  struct Shared {
    std::shared_ptr<net::HttpClient> client;
    std::shared_ptr<receipt::Ledger> ledger;
    Limits limits;
    mutable std::shared_mutex lock;
    Configuration configuration;
  };
  explicit McpManager(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  const McpServerConfig* find(std::string_view reference) const;

  std::shared_ptr<Shared> shared_;
};

// "localhost" in any case, an IPv4 address 127.x.x.x or ::1 (brackets removed).
bool is_local_host(std::string_view host);

}  // namespace mcp
