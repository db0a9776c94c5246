/*
 * Serves the app's routes for connected accounts and tool servers. Handlers first get the
 * Connectors object from the state, and those that call the remote service take one snapshot and
 * use it for all their requests. Text in the replies is checked for type and length before use,
 * and ids are checked before they become part of a path. TRY ends a handler at the first failure,
 * so the order of the steps decides what has already happened when an error is returned.
 */
#include "connectors/api/routes.hpp"

#include <array>
#include <set>

#include "app/root_records.hpp"
#include "connectors/client.hpp"
#include "connectors/connectors.hpp"
#include "connectors/mcp/discovery.hpp"
#include "connectors/search.hpp"
#include "models/text.hpp"
#include "weburl/weburl.hpp"

namespace connectors::api {

namespace {

using models::AppError;
using models::Result;
using models::json::Sorted;
using models::json::Value;

constexpr std::array<std::string_view, 11> kBuiltInApps = {
    "gmail", "googledocs", "googletasks", "outlook", "microsoft_teams", "linear",
    "jira",  "clickup",    "salesforce",  "hubspot", "dropbox"};
constexpr std::string_view kBuiltInDescription =
    "Connect your account to use this app with your helpers.";
constexpr size_t kCatalogPages = 10;
constexpr size_t kMaxCatalog = 1'000;
constexpr size_t kDescriptionChars = 1'600;

constexpr std::string_view kWebAppHost = "platform.composio.dev";
constexpr std::string_view kLinkHost = "connect.composio.dev";

Result<Connectors*> holder(const app::AppState& state) {
  if (!state.connectors)
    return std::unexpected(AppError::unavailable("Connected-app tools are not configured."));
  return state.connectors.get();
}

bool slug_text(std::string_view s) {
  // Limits a slug to 1 to 80 lower-case letters, digits and underscores, so one from a route holds
  // no slash or other separator.
  if (s.empty() || s.size() > 80) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Sorted describe_app(std::string_view slug) {
  return Sorted{{"description", kBuiltInDescription}, {"name", toolkit_name(slug)}, {"slug", slug}};
}

// https, no user name or password, no explicit port, and one of the service's hosts.
bool link_is_safe(std::string_view url) {
  auto split = weburl::split_scheme(url);
  // The raw text must itself begin with "https:" in lower case; a parsed scheme that matches is
  // not enough.
  if (!split || split->scheme != "https" || !url.starts_with("https:")) return false;
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  if (!authority || authority->has_userinfo) return false;
  std::string_view rest = split->rest;
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  // The port is looked for in the raw text, so even ":443" is refused. The search ends at the
  // first slash, question mark, hash or backslash, as a colon after that is no port; with none of
  // these it covers the whole rest.
  if (rest.substr(0, rest.find_first_of("/?#\\")).find(':') != std::string_view::npos) return false;
  return is_service_host(authority->host);
}

Result<http::Response> configure(app::AppState& state, const app::Incoming&,
                                 const ConnectorConfiguration& configuration) {
  Connectors* c = TRY(holder(state));
  TRY_STATUS(c->configure(configuration));
  return app::answer(Sorted{{"ok", true}});
}

Result<http::Response> catalog(app::AppState& state, const app::Incoming&) {
  Connectors* c = TRY(holder(state));
  // Without a configuration a fixed list is returned and no request is made; "configured" tells
  // the caller which of the two lists it got.
  if (!c->configured()) {
    Sorted list = Sorted::array();
    for (std::string_view slug : kBuiltInApps) list.push_back(describe_app(slug));
    return app::answer(Sorted{{"catalog", std::move(list)}, {"configured", false}});
  }
  const Snapshot snapshot = TRY(c->snapshot());
  // The epoch is taken before the first page is fetched and handed back with the finished list,
  // together with the generation of the snapshot the pages were read with.
  const uint64_t epoch = TRY(c->begin_planning_catalog(snapshot.generation));
  std::vector<Sorted> entries;
  std::set<std::string> cursors;
  std::optional<std::string> cursor;
  // Ten pages of 100 make 1,000 entries, the same as kMaxCatalog, so a service that keeps to the
  // limit never exceeds it.
  for (size_t page = 1;; ++page) {
    Query query{{"limit", "100"}};
    if (cursor) query.emplace_back("cursor", *cursor);
    const Value reply =
        TRY(request(*c, snapshot, {.method = "GET", .path = "/toolkits", .query = query}));
    const Value* items = models::json::member(reply, "items");
    if (!items || !items->is_array()) return std::unexpected(invalid());
    for (const Value& item : *items) {
      const std::string slug = TRY(text(item, "slug", 80));
      // An unusable slug skips just this item, before its name is read. A missing or overlong slug
      // or name fails the whole request instead.
      if (!slug_text(slug)) continue;
      const std::string name = TRY(text(item, "name", 240));
      std::string description;
      const Value* meta = models::json::member(item, "meta");
      const Value* inner =
          meta && meta->is_object() ? models::json::member(*meta, "description") : nullptr;
      const Value* own = models::json::member(item, "description");
      // The description under "meta" wins whenever it is a string, even an empty one. With neither
      // present the description stays empty, which is no error.
      if (inner && inner->is_string()) {
        description = inner->get<std::string>();
      } else if (own && own->is_string()) {
        description = own->get<std::string>();
      }
      description = std::string(models::text::first_chars(description, kDescriptionChars));
      // Reached when pages hold more than was asked for: the 1,001st entry fails the request, and
      // the list is not cut short.
      if (entries.size() >= kMaxCatalog) return std::unexpected(invalid());
      entries.push_back(Sorted{{"description", description}, {"name", name}, {"slug", slug}});
    }
    const Value* next = models::json::member(reply, "next_cursor");
    if (!next || !next->is_string() || next->get_ref<const std::string&>().empty()) break;
    const auto& next_text = next->get_ref<const std::string&>();
    // A cursor seen before would fetch the same pages again, so it is an error. This runs before
    // the page limit, so a bad cursor on the tenth page fails the request too.
    if (next_text.size() > 512 || !cursors.insert(next_text).second)
      return std::unexpected(invalid());
    // More pages may remain after the tenth; they are left out and the answer doesn't say so.
    if (page >= kCatalogPages) break;
    cursor = next_text;
  }
  // This must come before the answer, which moves the entries away. If it fails, the caller gets
  // the error and not the list.
  TRY_STATUS(c->planning_catalog(snapshot.generation, epoch, entries));
  return app::answer(Sorted{{"catalog", std::move(entries)}, {"configured", true}});
}

Result<http::Response> accounts(app::AppState& state, const app::Incoming&) {
  Connectors* c = TRY(holder(state));
  // Having no configuration is answered with an empty list and not with an error, as in catalog().
  if (!c->configured()) return app::answer(Sorted{{"accounts", Sorted::array()}});
  const Snapshot snapshot = TRY(c->snapshot());
  const std::vector<Account> listed = TRY(list_accounts(*c, snapshot));
  Sorted list = Sorted::array();
  for (const auto& a : listed) list.push_back(a.to_json());
  return app::answer(Sorted{{"accounts", std::move(list)}});
}

Result<http::Response> connect(app::AppState& state, const app::Incoming& incoming,
                               const app::EmptyRequest&) {
  // The slug is checked first, so a bad one gives a bad-request error even when no connectors are
  // set up.
  const std::string slug(incoming.param("slug"));
  if (!slug_text(slug)) return std::unexpected(AppError::bad_request(kBadApp));
  Connectors* c = TRY(holder(state));
  const Snapshot snapshot = TRY(c->snapshot());
  // The session enables just the one requested app and switches the workbench and proxy execution
  // off.
  const Sorted session_body{
      {"user_id", snapshot.configuration->userId},
      {"toolkits", Sorted{{"enabled", Sorted::array({slug})}}},
      {"connected_accounts", Sorted::object()},
      {"multi_account", Sorted{{"enable", true}, {"require_explicit_selection", true}}},
      {"workbench", Sorted{{"enable", false}}},
      {"proxy_execute", Sorted{{"enable", false}}},
      {"instant", false}};
  const Value opened = TRY(request(
      *c, snapshot, {.method = "POST", .path = "/tool_router/session", .body = session_body}));
  const std::string session = TRY(text(opened, "session_id", 160));
  // The id comes from the service and goes into the next request's path, so it has to pass first.
  if (!safe_id(session)) return std::unexpected(invalid());
  const Value link = TRY(request(*c, snapshot,
                                 {.method = "POST",
                                  .path = "/tool_router/session/" + session + "/link",
                                  .body = Sorted{{"toolkit", slug}}}));
  const std::string account_id = TRY(text(link, "connected_account_id", 160));
  const std::string redirect = TRY(text(link, "redirect_url", 8'192));
  // The address is given to the caller to open, so a link to any other host is refused here and
  // never returned.
  if (!safe_id(account_id) || !link_is_safe(redirect)) return std::unexpected(invalid());
  return app::answer(Sorted{{"accountId", account_id}, {"redirectUrl", redirect}});
}

Result<http::Response> refresh(app::AppState& state, const app::Incoming& incoming,
                               const app::EmptyRequest&) {
  Connectors* c = TRY(holder(state));
  const Snapshot snapshot = TRY(c->snapshot());
  const Account account = TRY(load_account(*c, snapshot, std::string(incoming.param("id"))));
  return app::answer(Sorted{{"account", account.to_json()}});
}

Result<http::Response> disconnect(app::AppState& state, const app::Incoming& incoming,
                                  const app::EmptyRequest&) {
  Connectors* c = TRY(holder(state));
  const Snapshot snapshot = TRY(c->snapshot());
  const std::string id(incoming.param("id"));
  // Loading the account first means that an id that can't be loaded ends the call before anything
  // is deleted.
  TRY(load_account(*c, snapshot, id));
  TRY(c->begin_planning_accounts(snapshot.generation, id));
  // The result is kept and not passed to TRY, so that the step below runs after a failed deletion
  // too. If that step fails itself, its error is returned in place of this one.
  auto deleted = request(*c, snapshot, {.method = "DELETE", .path = "/connected_accounts/" + id});
  // An entry a concurrent fetch stored meanwhile goes too, whatever the deletion did.
  TRY(c->begin_planning_accounts(snapshot.generation, id));
  if (!deleted) return std::unexpected(std::move(deleted).error());
  // The binding is removed just after a successful deletion; a failed one leaves it, so the call
  // can be repeated.
  c->unbind_account(id);
  return app::answer(Sorted{{"ok", true}});
}

Result<http::Response> servers(app::AppState& state, const app::Incoming&) {
  Connectors* c = TRY(holder(state));
  // Reads the server list from the holder itself, so it needs neither a configuration check nor a
  // snapshot.
  return app::answer(c->mcp().public_list());
}

Result<http::Response> probe(app::AppState& state, const app::Incoming& incoming,
                             const app::EmptyRequest&) {
  Connectors* c = TRY(holder(state));
  const Value found = TRY(mcp::probe(c->mcp(), incoming.param("id")));
  return http::Response::json(200, models::json::dump(found));
}

}  // namespace

bool is_service_host(std::optional<std::string_view> host) {
  // The match is exact: a missing host, a subdomain or another letter case gives false.
  return host && (*host == kWebAppHost || *host == kLinkHost);
}

app::Routes routes() {
  // The names in braces are the keys the handlers pass to incoming.param(), so rename both
  // together.
  return {
      app::post_json<ConnectorConfiguration>("/connectors/configure", configure),
      app::get("/connectors/catalog", catalog),
      app::get("/connectors/accounts", accounts),
      app::post_json<app::EmptyRequest>("/connectors/{slug}/connect", connect),
      app::post_json<app::EmptyRequest>("/connectors/accounts/{id}/refresh", refresh),
      app::post_json<app::EmptyRequest>("/connectors/accounts/{id}/disconnect", disconnect),
      app::get("/connectors/mcp", servers),
      app::post_json<app::EmptyRequest>("/connectors/mcp/{id}/probe", probe),
  };
}

}  // namespace connectors::api
