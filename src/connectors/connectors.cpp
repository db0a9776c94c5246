/*
 * Holds the installed connector configuration and the caches filled under it, and decides which
 * results may still enter them. `configure` raises the generation and empties the caches; a fetch
 * then takes a `snapshot`, opens an epoch with a `begin_planning_` method, talks to the service
 * without the lock and hands its result to the matching `planning_` method. An outdated generation
 * is an error there, while an outdated epoch only means that nothing is stored.
 * `onboarding_context` reads what is left in the caches and adds the tool servers.
 */
#include "connectors/connectors.hpp"

#include <algorithm>
#include <array>

#include "weburl/weburl.hpp"

namespace connectors {

namespace {

using models::AppError;
using models::json::Sorted;

constexpr size_t kMaxCatalog = 1'000;
constexpr size_t kMaxAccounts = 256;
constexpr size_t kMaxBindings = 128;
constexpr auto kFresh = std::chrono::seconds(300);
constexpr size_t kMaxConnected = 32;
constexpr size_t kMaxAvailable = 64;

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kToolkitNames = {{
    {"gmail", "Gmail"},
    {"googledocs", "Google Docs"},
    {"googletasks", "Google Tasks"},
    {"googledrive", "Google Drive"},
    {"googlecalendar", "Google Calendar"},
    {"outlook", "Outlook"},
    {"microsoft_teams", "Microsoft Teams"},
    {"slack", "Slack"},
    {"notion", "Notion"},
    {"github", "GitHub"},
    {"linear", "Linear"},
    {"jira", "Jira"},
    {"clickup", "ClickUp"},
    {"salesforce", "Salesforce"},
    {"hubspot", "HubSpot"},
    {"dropbox", "Dropbox"},
}};

bool loopback_http(std::string_view url) {
  auto split = weburl::split_scheme(url);
  if (!split || split->scheme != "http" || !url.starts_with("http:")) return false;
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  if (!authority || authority->has_userinfo) return false;
  // The host exactly as written: "localhost", "127.0.0.1" or "[::1]".
  std::string_view rest = split->rest;
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const std::string_view written = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host = written;
  // An IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
  // "[::1]". With no closing bracket, `npos + 1` wraps to 0 and the empty host is refused.
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// An entry exactly 300 seconds old still counts. The first test covers a clock that reads earlier
// than the entry's time, so the subtraction is made only when `now` is later.
bool fresh(MonotonicClock::time_point at, MonotonicClock::time_point now) {
  return at >= now || now - at <= kFresh;
}

}  // namespace

AppError changed() {
  return AppError::conflict(kChanged);
}

AppError invalid() {
  return AppError::unavailable(kInvalid);
}

std::string toolkit_name(std::string_view slug) {
  for (const auto& [s, name] : kToolkitNames) {
    if (s == slug) return std::string(name);
  }
  return std::string(slug);
}

Sorted Account::to_json() const {
  return Sorted{
      {"id", id}, {"label", label}, {"name", name}, {"status", status}, {"toolkit", toolkit}};
}

models::Result<std::shared_ptr<Connectors>> Connectors::with_base_url(std::string_view base_url,
                                                                      Options options) {
  if (!weburl::split_scheme(base_url)) return std::unexpected(invalid());
  if (base_url != kBuiltInBaseUrl && !loopback_http(base_url))
    return std::unexpected(AppError::bad_request(kNotLoopback));
  auto client = net::HttpClient::create();
  if (!client) return std::unexpected(invalid());
  auto mcp = TRY(mcp::McpManager::create(options.ledger, options.mcp_limits));
  return std::shared_ptr<Connectors>(
      new Connectors(std::string(base_url), std::move(client), std::move(mcp), std::move(options)));
}

models::Status Connectors::configure(const ConnectorConfiguration& configuration) {
  TRY_STATUS(configuration.validate());
  std::lock_guard lock(mu_);
  // Sending the same configuration again keeps the generation and the caches, so running calls are
  // not disturbed.
  if (state_.configuration && *state_.configuration == configuration) return models::ok();
  // The registry goes first because it can refuse; a failure here leaves the old configuration,
  // generation and caches in place.
  TRY_STATUS(mcp_.configure(configuration.mcpServers));
  // From here on, each step that names the old generation fails. Snapshots already handed out keep
  // the old configuration alive through their shared pointer, so a new object is installed instead
  // of changing the old one.
  ++state_.generation;
  state_.configuration = std::make_shared<const ConnectorConfiguration>(configuration);
  state_.bindings.clear();
  state_.catalog.reset();
  state_.accounts.clear();
  return models::ok();
}

// An installed configuration may have an empty key, so its presence alone does not mean that the
// service can be used.
bool Connectors::configured() const {
  std::lock_guard lock(mu_);
  return state_.configuration && !state_.configuration->composioApiKey.empty();
}

bool Connectors::has_mcp() const {
  std::lock_guard lock(mu_);
  return state_.configuration && !state_.configuration->mcpServers.empty();
}

bool Connectors::available() const {
  std::lock_guard lock(mu_);
  return state_.configuration && (!state_.configuration->composioApiKey.empty() ||
                                  !state_.configuration->mcpServers.empty());
}

models::Result<Snapshot> Connectors::snapshot() const {
  std::lock_guard lock(mu_);
  if (!state_.configuration || state_.configuration->composioApiKey.empty())
    return std::unexpected(AppError::unavailable(kNoProjectKey));
  // Both are copied under one lock, so the generation always belongs to this configuration.
  return Snapshot{state_.configuration, state_.generation};
}

models::Status Connectors::current(uint64_t generation) const {
  std::lock_guard lock(mu_);
  if (generation != state_.generation) return std::unexpected(changed());
  return models::ok();
}

models::Result<uint64_t> Connectors::begin_planning_catalog(uint64_t generation) {
  std::lock_guard lock(mu_);
  if (generation != state_.generation) return std::unexpected(changed());
  // The old catalog goes when the fetch begins, so until a result is stored onboarding sees none.
  state_.catalog.reset();
  return ++state_.catalog_epoch;
}

models::Status Connectors::planning_catalog(uint64_t generation, uint64_t epoch,
                                            const std::vector<Sorted>& items) {
  std::lock_guard lock(mu_);
  if (generation != state_.generation) return std::unexpected(changed());
  // A later fetch has begun. With epochs 4 and 5 handed out, the result for 4 is dropped in either
  // order of arrival, and its caller still gets success.
  if (epoch != state_.catalog_epoch) return models::ok();
  std::vector<Sorted> kept;
  for (size_t i = 0; i < items.size() && i < kMaxCatalog; ++i) {
    const Sorted& item = items[i];
    // A missing member becomes null, so every kept entry has both keys; `onboarding_context` reads
    // them without testing for presence.
    auto copy = [&](const char* key) -> Sorted {
      if (!item.is_object() || !item.contains(key)) return nullptr;
      return item[key];
    };
    kept.push_back(Sorted{{"name", copy("name")}, {"slug", copy("slug")}});
  }
  state_.catalog.emplace(options_.now(), std::move(kept));
  return models::ok();
}

models::Result<uint64_t> Connectors::begin_planning_accounts(
    uint64_t generation, const std::optional<std::string>& account_id) {
  std::lock_guard lock(mu_);
  if (generation != state_.generation) return std::unexpected(changed());
  if (account_id) {
    state_.accounts.erase(*account_id);
  } else {
    state_.accounts.clear();
  }
  // One epoch serves all accounts: starting to fetch a single account also keeps an earlier fetch
  // of the whole list from storing.
  return ++state_.accounts_epoch;
}

models::Status Connectors::planning_accounts(uint64_t generation, uint64_t epoch,
                                             const std::vector<Account>& accounts,
                                             bool replace_all) {
  std::lock_guard lock(mu_);
  if (generation != state_.generation) return std::unexpected(changed());
  if (epoch != state_.accounts_epoch) return models::ok();
  if (replace_all) state_.accounts.clear();
  const auto now = options_.now();
  for (const auto& account : accounts) {
    // A full cache still updates the accounts it holds; only new ids are skipped, and the loop
    // goes on because a later id may be a known one.
    if (state_.accounts.size() >= kMaxAccounts && !state_.accounts.contains(account.id)) continue;
    state_.accounts.insert_or_assign(account.id, CachedAccount{now, account});
  }
  return models::ok();
}

std::optional<Binding> Connectors::binding(const std::string& slug) const {
  std::lock_guard lock(mu_);
  auto it = state_.bindings.find(slug);
  if (it == state_.bindings.end()) return std::nullopt;
  return it->second;
}

models::Status Connectors::bind(uint64_t generation,
                                std::vector<std::pair<std::string, Binding>> found) {
  std::lock_guard lock(mu_);
  if (generation != state_.generation) return std::unexpected(changed());
  // The sum counts a slug found again twice, so the table may be emptied a little early: 120 held
  // and 10 found make 130, over 128, even if all 10 are already held. Clearing before the insert
  // keeps the new search's bindings whole.
  if (state_.bindings.size() + found.size() > kMaxBindings) state_.bindings.clear();
  for (auto& [slug, binding] : found) state_.bindings.insert_or_assign(slug, std::move(binding));
  return models::ok();
}

void Connectors::unbind_account(const std::string& account_id) {
  std::lock_guard lock(mu_);
  std::erase_if(state_.bindings,
                [&](const auto& entry) { return entry.second.account_ids.contains(account_id); });
}

Sorted Connectors::onboarding_context() const {
  std::lock_guard lock(mu_);
  const auto now = options_.now();
  auto connected = Sorted::array();
  auto available = Sorted::array();
  // Toolkits with an active account. Those beyond the 32 listed are recorded too, so the catalog
  // part below does not offer them as still to connect.
  std::set<std::string> reported;
  if (state_.configuration && !state_.configuration->composioApiKey.empty()) {
    // The pointers lead into `state_.accounts` and hold only because the lock is kept to the end
    // of the method.
    std::vector<const Account*> active;
    for (const auto& [id, cached] : state_.accounts) {
      if (fresh(cached.at, now) && cached.account.status == "ACTIVE")
        active.push_back(&cached.account);
    }
    // The map runs in id order and the sort is stable, so the account with the smallest id stands
    // for its toolkit; further accounts of that toolkit are skipped.
    std::stable_sort(active.begin(), active.end(),
                     [](const Account* a, const Account* b) { return a->toolkit < b->toolkit; });
    for (const Account* account : active) {
      if (!reported.insert(account->toolkit).second) continue;
      if (connected.size() < kMaxConnected) {
        connected.push_back(Sorted{{"kind", "app"},
                                   {"name", account->name},
                                   {"slug", account->toolkit},
                                   {"status", "active-at-last-refresh"}});
      }
    }
    if (state_.catalog && fresh(state_.catalog->first, now)) {
      for (const Sorted& entry : state_.catalog->second) {
        const Sorted& slug = entry["slug"];
        // Skips entries without a text slug, apps already connected, and everything once 64 are
        // listed.
        if (!slug.is_string() || reported.contains(slug.get<std::string>()) ||
            available.size() >= kMaxAvailable)
          continue;
        available.push_back(Sorted{{"kind", "app"},
                                   {"name", entry["name"]},
                                   {"slug", slug},
                                   {"status", "available-to-connect"}});
      }
    }
  }
  // Outside the key test above, so tool servers are reported without a project key too.
  const Sorted list = mcp_.public_list();
  if (const auto it = list.find("servers"); it != list.end() && it->is_array()) {
    size_t taken = 0;
    for (const Sorted& server : *it) {
      // Servers share the limit of 64 with the apps listed before them: 60 apps leave room for 4
      // servers.
      if (taken++ >= mcp::kMaxServers || available.size() >= kMaxAvailable) break;
      available.push_back(Sorted{{"kind", "mcp"},
                                 {"lastDiscoveredToolCount", server["toolCount"]},
                                 {"name", server["name"]},
                                 {"status", "configured"}});
    }
  }
  return Sorted{{"availableIntegrations", std::move(available)},
                {"connectedIntegrations", std::move(connected)}};
}

}  // namespace connectors
