/*
 * Validates tool server records and keeps the accepted list behind a reader-writer lock. A new
 * list is checked in full before the lock is taken, then replaces the old one and raises the
 * generation. Work on a server starts from a snapshot, a copy of the record with the generation it
 * was read under, and holds no lock while it runs. It later hands that number back, and a mismatch
 * is answered as a cancellation.
 */
#include "connectors/mcp/registry.hpp"

#include <mutex>

#include "models/text.hpp"
#include "weburl/weburl.hpp"

namespace mcp {

namespace {

using models::AppError;

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks the shape only: 36 characters, dashes at 8, 13, 18 and 23, hex digits of either case
// elsewhere. Braces or the form without dashes are refused, and the version digit is not examined.
bool hyphenated_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !hex(s[i])) return false;
  }
  return true;
}

// Whether any character of the text is a control character of Unicode.
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (models::text::is_control(models::text::next_char(s, i))) return true;
  }
  return false;
}

// Accepts https to any host and http to a local one. The order of the tests decides which message
// the user sees: form first, then host, then security.
models::Status check_url(std::string_view url) {
  const auto bad = [](std::string_view m) { return std::unexpected(AppError::bad_request(m)); };
  if (url.size() > 2'048 || has_control(url)) return bad(kBadUrl);
  auto split = weburl::split_scheme(url);
  if (!split) return bad(kBadUrl);
  if (split->scheme == "file") return bad(kNoHost);
  const bool special = weburl::is_special(split->scheme);
  // Schemes outside the special set have a host only after "//", so something like "mailto:x" is
  // reported as lacking one.
  if (!special && !split->rest.starts_with("//")) return bad(kNoHost);
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  if (!authority) return bad(kBadUrl);
  if (authority->host.empty()) return bad(kNoHost);
  const bool secure = split->scheme == "https";
  const bool local_http = split->scheme == "http" && is_local_host(authority->host);
  if (!secure && !local_http) return bad(kInsecureUrl);
  // Credentials before the host, a query or a fragment are refused even over https.
  if (authority->has_userinfo || authority->after.find_first_of("?#") != std::string_view::npos)
    return bad(kInsecureUrl);
  return models::ok();
}

// Folds only A to Z; other bytes, such as those of accented letters, must be identical.
bool names_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Reads the record by the field table in the header, which refuses unknown keys. The values
// themselves are not judged until configure calls validate.
models::json::Read<McpServerConfig> McpServerConfig::from_json(const models::json::Value& v,
                                                               const std::string& path) {
  return models::json::read_record<McpServerConfig>(v, path);
}

bool is_local_host(std::string_view host) {
  if (names_match(host, "localhost")) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host == "::1") return true;
  // The prefix alone is not enough, since a name like "127.example.com" also starts this way; the
  // loop below demands four numbers.
  if (!host.starts_with("127.")) return false;
  // An IPv4 address of four decimal parts, each at most 255.
  size_t parts = 0;
  size_t i = 0;
  // Runs while i equals the size too, so a trailing dot yields an empty part and is refused:
  // "127.0.0." fails at i = 8. After a last part without a dot, i is one past the size and the
  // loop ends.
  while (i <= host.size()) {
    size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(i, end - i);
    // Three digits at most also keep the sum below from overflowing.
    if (part.empty() || part.size() > 3) return false;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    ++parts;
    i = end + 1;
  }
  // Short forms fail here: "127.1" has only two parts.
  return parts == 4;
}

models::Status McpServerConfig::validate() const {
  if (!hyphenated_uuid(id)) return std::unexpected(AppError::bad_request(kBadId));
  // Trimming serves only to catch blank names. The name is stored as given, and its length counts
  // characters, surrounding spaces included.
  if (models::text::trim(name).empty() || models::text::char_count(name) > 120 || has_control(name))
    return std::unexpected(AppError::bad_request(kBadName));
  TRY_STATUS(check_url(url));
  // An empty token passes and means that none is set. Surrounding whitespace is refused, not
  // removed, so an accepted token is kept exactly as entered.
  if (bearerToken.size() > 8'192 || has_control(bearerToken) ||
      models::text::trim(bearerToken).size() != bearerToken.size())
    return std::unexpected(AppError::bad_request(kBadToken));
  return models::ok();
}

models::Result<McpManager> McpManager::create(std::shared_ptr<receipt::Ledger> ledger,
                                              Limits limits) {
  auto client = net::HttpClient::create();
  if (!client) return std::unexpected(AppError::unavailable("Could not create MCP client."));
  auto shared = std::make_shared<Shared>();
  shared->client = std::move(client);
  shared->ledger = std::move(ledger);
  shared->limits = limits;
  return McpManager(std::move(shared));
}

models::Status McpManager::configure(const std::vector<McpServerConfig>& servers) {
  if (servers.size() > kMaxServers) return std::unexpected(AppError::bad_request(kTooManyServers));
  for (size_t i = 0; i < servers.size(); ++i) {
    TRY_STATUS(servers[i].validate());
    // Compares each id with those before it; with at most 32 servers that is no more than 496
    // comparisons.
    for (size_t j = 0; j < i; ++j) {
      if (servers[j].id == servers[i].id)
        return std::unexpected(AppError::bad_request(kDuplicateIds));
    }
  }
  // Taken only after every check has passed, so a refused list leaves the state untouched and
  // readers never wait for validation.
  std::unique_lock lock(shared_->lock);
  auto& c = shared_->configuration;
  // Rises even if the new list equals the old one, so work begun earlier fails its next generation
  // check.
  ++c.generation;
  c.servers = servers;
  // The counts belong to the previous configuration; an id that stays in the list also needs a new
  // discovery.
  c.tool_counts.clear();
  return models::ok();
}

models::json::Sorted McpManager::public_list() const {
  std::shared_lock lock(shared_->lock);
  const auto& c = shared_->configuration;
  auto list = models::json::Sorted::array();
  for (const auto& s : c.servers) {
    models::json::Sorted entry{{"hasBearerToken", !s.bearerToken.empty()},
                               {"id", s.id},
                               {"name", s.name},
                               {"toolCount", nullptr},
                               {"url", s.url}};
    // A null count means no discovery has been recorded since the last configuration, whereas 0
    // means one found no tools.
    if (auto it = c.tool_counts.find(s.id); it != c.tool_counts.end())
      entry["toolCount"] = it->second;
    list.push_back(std::move(entry));
  }
  return models::json::Sorted{{"servers", std::move(list)}};
}

// The caller must hold the lock, and keep it while using the pointer, which refers into the list
// that configure replaces.
const McpServerConfig* McpManager::find(std::string_view reference) const {
  const auto& servers = shared_->configuration.servers;
  const std::string_view wanted = models::text::trim(reference);
  // Ids are searched through the whole list first, so a server named like another's id cannot take
  // its place.
  for (const auto& s : servers) {
    if (s.id == wanted) return &s;
  }
  const McpServerConfig* named = nullptr;
  for (const auto& s : servers) {
    if (!names_match(models::text::trim(s.name), wanted)) continue;
    // An ambiguous name counts as not found: with servers "Docs" and "docs", the reference "DOCS"
    // matches both and the caller must use an id.
    if (named) return nullptr;
    named = &s;
  }
  return named;
}

models::Result<Snapshot> McpManager::snapshot(std::string_view reference) const {
  std::shared_lock lock(shared_->lock);
  const McpServerConfig* s = find(reference);
  if (!s) return std::unexpected(AppError::bad_request(kNotConfigured));
  // Record and generation are copied under one lock, so they belong together.
  return Snapshot{*s, shared_->configuration.generation};
}

models::Result<ServerName> McpManager::server(std::string_view reference) const {
  std::shared_lock lock(shared_->lock);
  const McpServerConfig* s = find(reference);
  if (!s) return std::unexpected(AppError::bad_request(kNotConfigured));
  return ServerName{s->id, s->name};
}

models::Status McpManager::check_generation(uint64_t generation) const {
  std::shared_lock lock(shared_->lock);
  if (shared_->configuration.generation != generation)
    return std::unexpected(AppError::cancelled());
  return models::ok();
}

// Compares and writes under one exclusive lock, so no new configuration can slip in between and
// receive a count from the old one.
models::Status McpManager::record_tool_count(uint64_t generation, const std::string& server_id,
                                             uint64_t count) {
  std::unique_lock lock(shared_->lock);
  auto& c = shared_->configuration;
  if (c.generation != generation) return std::unexpected(AppError::cancelled());
  c.tool_counts[server_id] = count;
  return models::ok();
}

uint64_t McpManager::generation() const {
  std::shared_lock lock(shared_->lock);
  return shared_->configuration.generation;
}

}  // namespace mcp
