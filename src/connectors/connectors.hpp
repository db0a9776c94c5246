#pragma once
// The holder of the user's connected tools, one per process: the installed connector
// configuration and its generation, the caches that the routes, the agent tools and onboarding
// fill and read (the app catalog, the connected accounts, the tools a search found), the HTTP
// client of the connected-app service and the registry of tool servers.
//
// Every operation that talks to the service starts from a snapshot (the configuration with its
// generation) and names that generation at each later step; a step whose generation is no
// longer current fails with 409, so nothing computed under old settings reaches the user or a
// cache. Of two overlapping fetches of one cache, only the one that began last stores (epochs).
//
// One mutex guards the state; it is never held across a network call. Where the tool-server
// registry's lock is taken under it, the order is always this one first.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectors/configuration.hpp"
#include "connectors/mcp/registry.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "net/http_client.hpp"

namespace receipt {
class Ledger;
}

namespace connectors {

using MonotonicClock = std::chrono::steady_clock;

inline constexpr std::string_view kBuiltInBaseUrl = "https://backend.composio.dev/api/v3.1";

inline constexpr std::string_view kChanged =
    "Connection settings changed. Refresh the available tools before continuing.";
inline constexpr std::string_view kInvalid =
    "The connected-app service sent back something unreadable. Success was not confirmed.";
inline constexpr std::string_view kNoProjectKey =
    "Add a Ostrel-specific Composio project key in Apps before connecting accounts.";
inline constexpr std::string_view kNotLoopback = "Connector test endpoints must use loopback.";

// 409 "Connection settings changed. ..." and 503 "... Success was not confirmed.".
models::AppError changed();
models::AppError invalid();

// The display name of an app's toolkit slug; any other slug is its own name.
std::string toolkit_name(std::string_view slug);

struct Account {
  std::string id;
  std::string toolkit;
  std::string name;
  std::string label;
  std::string status;
  bool operator==(const Account&) const = default;
  // {id, label, name, status, toolkit}
  models::json::Sorted to_json() const;
};

// A tool that a search found, kept for its execution.
struct Binding {
  std::string session;
  std::string toolkit;
  models::json::Value input_schema;
  std::set<std::string> account_ids;
  MonotonicClock::time_point discovered;
  uint64_t generation = 0;
};

struct Snapshot {
  std::shared_ptr<const ConnectorConfiguration> configuration;
  uint64_t generation = 0;
};

// What a holder is built with besides its base URL; tests set their own clock and limits.
struct Options {
  std::shared_ptr<receipt::Ledger> ledger{};
  mcp::Limits mcp_limits{};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds request_timeout{45'000};
  std::function<MonotonicClock::time_point()> now = MonotonicClock::now;
};

class Connectors {
 public:
  // The built-in base URL, or plain http on localhost, 127.0.0.1 or [::1] (400 otherwise).
  static models::Result<std::shared_ptr<Connectors>> with_base_url(std::string_view base_url,
                                                                   Options options = {});

  // Checks the configuration and installs it when it differs from the installed one.
  models::Status configure(const ConnectorConfiguration& configuration);
  bool configured() const;
  bool has_mcp() const;
  bool available() const;
  // 503 without a project key.
  models::Result<Snapshot> snapshot() const;
  models::Status current(uint64_t generation) const;

  models::Result<uint64_t> begin_planning_catalog(uint64_t generation);
  models::Status planning_catalog(uint64_t generation, uint64_t epoch,
                                  const std::vector<models::json::Sorted>& items);
  models::Result<uint64_t> begin_planning_accounts(uint64_t generation,
                                                   const std::optional<std::string>& account_id);
  models::Status planning_accounts(uint64_t generation, uint64_t epoch,
                                   const std::vector<Account>& accounts, bool replace_all);

  // The binding of a tool slug, copied; none when no search left one.
  std::optional<Binding> binding(const std::string& slug) const;
  // Installs a search's bindings while its generation is current (409 otherwise); the table is
  // emptied first when it would grow beyond its limit.
  models::Status bind(uint64_t generation, std::vector<std::pair<std::string, Binding>> found);
  // Drops every binding that lists the account.
  void unbind_account(const std::string& account_id);

  // The connected tools as onboarding plans with them: connected and connectable apps from the
  // fresh caches, and the configured tool servers. No network call; it never fails.
  models::json::Sorted onboarding_context() const;

  const std::string& base_url() const { return base_url_; }
  net::HttpClient& client() const { return *client_; }
  receipt::Ledger* ledger() const { return options_.ledger.get(); }
  const Options& options() const { return options_; }
  mcp::McpManager& mcp() { return mcp_; }
  MonotonicClock::time_point now() const { return options_.now(); }

 private:
  struct CachedAccount {
    MonotonicClock::time_point at;
    Account account;
  };
  struct State {
    std::optional<std::pair<MonotonicClock::time_point, std::vector<models::json::Sorted>>> catalog;
    std::map<std::string, Binding> bindings;
    std::map<std::string, CachedAccount> accounts;
    std::shared_ptr<const ConnectorConfiguration> configuration;
    uint64_t generation = 0;
    uint64_t catalog_epoch = 0;
    uint64_t accounts_epoch = 0;
  };

  Connectors(std::string base_url, std::shared_ptr<net::HttpClient> client, mcp::McpManager mcp,
             Options options)
      : base_url_(std::move(base_url)),
        client_(std::move(client)),
        mcp_(std::move(mcp)),
        options_(std::move(options)) {}

  std::string base_url_;
  mutable std::mutex mu_;
  State state_;
  std::shared_ptr<net::HttpClient> client_;
  mcp::McpManager mcp_;
  Options options_;
};

}  // namespace connectors
