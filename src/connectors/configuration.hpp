#pragma once
// The connector configuration as the desktop app sends it: the identity that owns the runtime's
// accounts at the connected-app service, the user's project key, the tool servers and the names
// the user gave accounts. It is kept in memory only, never written.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/mcp/registry.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace connectors {

inline constexpr std::string_view kInvalidConfiguration = "Invalid Ostrel connector configuration.";

struct ConnectorConfiguration {
  std::string userId;
  std::string composioApiKey;
  std::vector<mcp::McpServerConfig> mcpServers;
  std::map<std::string, std::string> accountLabels;

  // The checks of the configuration itself (identity, key, counts, labels), then each server's.
  models::Status validate() const;
  bool operator==(const ConnectorConfiguration&) const = default;
  static models::json::Read<ConnectorConfiguration> from_json(const models::json::Value& v,
                                                              const std::string& path);
};

constexpr auto fields(models::json::Of<ConnectorConfiguration>) {
  namespace json = models::json;
  using R = ConnectorConfiguration;
  std::tuple members{
      json::required("userId", &R::userId),
      json::required("composioApiKey", &R::composioApiKey),
      json::required("mcpServers", &R::mcpServers),
      json::defaulted("accountLabels", &R::accountLabels),
  };
  return json::record<R>(json::UnknownKeys::refuse, members)
      .expects("struct ConnectorConfiguration")
      .or_array("ConnectorConfiguration");
}

}  // namespace connectors
