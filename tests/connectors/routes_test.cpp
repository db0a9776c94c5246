// The /connectors routes over the holder of a state, against a fake connected-app service and a
// fake tool server on 127.0.0.1.

#include "connectors/api/routes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/client.hpp"
#include "connectors/connectors.hpp"
#include "support/fake_mcp_server.hpp"
#include "support/route_harness.hpp"

namespace {

using connectors::Connectors;
using models::json::Value;
using testing_support::ScriptedAnswer;

// The id that configuration() sends and that account() puts on a service account by default, so an
// account belongs to the configured user unless a test passes another id.
constexpr std::string_view kUser = "ostrel-3f0c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";
constexpr std::string_view kServerId = "0b7c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

// A body that is not JSON records a failure with its text and yields a default Value, so the
// calling test goes on to its other checks instead of dereferencing an empty result.
Value body_of(const http::Response& response) {
  auto v = models::json::parse(response.body);
  EXPECT_TRUE(v) << response.body;
  return v ? *v : Value();
}

class Routes : public ::testing::Test {
 protected:
  // The harness gets its state only after c is made, so the routes and the tests work on one
  // Connectors object: what a route changes can be read back through c, and what a test plants in
  // c is seen by the routes.
  void SetUp() override {
    auto made = Connectors::with_base_url(service.base_url());
    ASSERT_TRUE(made);
    c = *made;
    harness.emplace(app::AppState{.connectors = c}, connectors::api::routes());
  }
  // The labels and servers are pasted in as raw JSON and must be a complete object and array,
  // while the key lands between quotes without escaping. A quote or backslash in the key would
  // therefore change the record itself.
  std::string configuration(std::string key = "ak_key", std::string labels = "{}",
                            std::string servers = "[]") const {
    return R"({"userId":")" + std::string(kUser) + R"(","composioApiKey":")" + key +
           R"(","mcpServers":)" + servers + R"(,"accountLabels":)" + labels + "}";
  }
  http::Response configure(std::string body) {
    return harness->post("/connectors/configure", std::move(body));
  }
  // The alias is set on each account so that a label taken from the service can be told from one
  // that came with the configuration.
  Value account(std::string id, std::string toolkit, std::string user = std::string(kUser)) {
    Value a = testing_support::service_account(std::move(id), std::move(toolkit), std::move(user));
    a["alias"] = "Service alias";
    return a;
  }

  // Members are destroyed in reverse order, so both fake servers outlive the harness and the
  // Connectors that talk to them. Keep them declared first.
  testing_support::FakeConnectedApps service;
  testing_support::FakeMcpServer server;
  std::shared_ptr<Connectors> c;
  // Optional because the harness can only be built once SetUp has the state to give it.
  std::optional<testing_support::RouteHarness> harness;
};

TEST_F(Routes, ConfigureTakesTheRecordOrRefusesIt) {
  EXPECT_EQ(configure(configuration()).body, R"({"ok":true})");
  EXPECT_TRUE(c->configured());
  // The space in the key is the only difference from the record accepted above.
  auto bad = configure(configuration("ak key"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"error":"Invalid Ostrel connector configuration."})");
  // The configuration's own checks come before the servers' count.
  std::string servers = "[";
  // All 33 entries share the id x and have the bare url u. The expected text is the one the bad
  // key got, which pins the refusal that wins when the list is both malformed and long.
  for (int i = 0; i < 33; ++i)
    servers += std::string(i ? "," : "") + R"({"id":"x","name":"n","url":"u"})";
  servers += "]";
  EXPECT_EQ(configure(configuration("ak_key", "{}", servers)).body,
            R"({"error":"Invalid Ostrel connector configuration."})");
  // These two bodies are valid JSON but do not fit the record: one has an extra member x, the
  // other names userId twice. Both get 422, whereas the lone brace at the end is not JSON at all
  // and gets 400.
  EXPECT_EQ(configure(R"({"userId":"u","composioApiKey":"k","mcpServers":[],"x":1})").status, 422);
  EXPECT_EQ(configure(R"({"userId":"u","userId":"u","composioApiKey":"k","mcpServers":[]})").status,
            422);
  // The body is the one accepted at the start, so the 415 comes from the missing third argument
  // alone.
  EXPECT_EQ(harness->post("/connectors/configure", configuration(), std::nullopt).status, 415);
  EXPECT_EQ(configure("{").status, 400);
}

TEST_F(Routes, WithoutAProjectKeyTheBuiltInCatalogAndNoAccounts) {
  ASSERT_EQ(configure(configuration("", "{}",
                                    R"([{"id":")" + std::string(kServerId) +
                                        R"(","name":"Docs","url":"https://t.example.com/mcp"}])"))
                .status,
            200);
  auto catalog = body_of(harness->get("/connectors/catalog"));
  EXPECT_EQ(catalog["configured"], false);
  ASSERT_EQ(catalog["catalog"].size(), 11u);
  // Comparing the dump pins the whole entry, so an added member would fail the test too. The
  // members are written in alphabetical order.
  EXPECT_EQ(
      catalog["catalog"][4].dump(),
      R"({"description":"Connect your account to use this app with your helpers.","name":"Microsoft Teams","slug":"microsoft_teams"})");
  EXPECT_EQ(harness->get("/connectors/accounts").body, R"({"accounts":[]})");
  // Each of these routes would have to ask the service, so they share one status and one message.
  // The two account routes name an account that was never listed, and the missing key is still
  // what gets reported.
  for (std::string path : {"/connectors/gmail/connect", "/connectors/accounts/ca_1/refresh",
                           "/connectors/accounts/ca_1/disconnect"}) {
    auto r = harness->post(path, "{}");
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(body_of(r)["error"], connectors::kNoProjectKey) << path;
  }
  // The catalog and the empty account list above were answered locally as well: not one request
  // went out during the whole test.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Routes, TheCatalogOfTheService) {
  ASSERT_EQ(configure(configuration()).status, 200);
  // Two of the three items survive. The first has a capital letter in its slug, a form that the
  // connect route refuses as well, and it is dropped without failing the listing.
  Value first{
      {"items",
       Value::array(
           {Value{{"slug", "Gmail"}, {"name", "Gmail"}},
            Value{{"slug", "slack"}, {"name", "Slack"}, {"description", std::string(2'000, 'd')}},
            Value{{"slug", "notion"},
                  {"name", "Notion"},
                  {"description", "own"},
                  {"meta", Value{{"description", "meta"}}}}})},
      {"next_cursor", "c1"}};
  // The answers are served in order. The first page carries the cursor c1, so a second request
  // follows with cursor=c1, and that page has no cursor, which ends the listing.
  service.script("/toolkits", {ScriptedAnswer::json(200, first.dump()),
                               ScriptedAnswer::json(200, R"({"items":[]})")});
  auto answer = harness->get("/connectors/catalog");
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto catalog = body_of(answer);
  EXPECT_EQ(catalog["configured"], true);
  ASSERT_EQ(catalog["catalog"].size(), 2u);
  // The 2,000 characters of the description are cut to 1,600 rather than refused.
  EXPECT_EQ(catalog["catalog"][0]["description"].get<std::string>().size(), 1'600u);
  // When an item has both descriptions, the one inside meta wins over its own.
  EXPECT_EQ(catalog["catalog"][1]["description"], "meta");
  EXPECT_EQ(service.requests()[1].target, "/api/v3.1/toolkits?limit=100&cursor=c1");
  // The onboarding context reads the cached catalog, so its count of 2 shows that the route stored
  // what it fetched.
  EXPECT_EQ(c->onboarding_context()["availableIntegrations"].size(), 2u);

  // An item without a name fails the whole listing, unlike the item with the unusable slug, which
  // was only dropped.
  service.script("/toolkits", ScriptedAnswer::json(200, R"({"items":[{"slug":"gmail"}]})"));
  EXPECT_EQ(harness->get("/connectors/catalog").status, 503);
  // A failed listing leaves the cache empty.
  EXPECT_TRUE(c->onboarding_context()["availableIntegrations"].empty());
  // The same cursor comes back with the next page, so following it would never end; the listing
  // gives up with 503 instead.
  service.script("/toolkits", ScriptedAnswer::json(200, R"({"items":[],"next_cursor":"same"})"));
  EXPECT_EQ(harness->get("/connectors/catalog").status, 503);
}

TEST_F(Routes, AccountsRefreshAndDisconnect) {
  // The padded label comes back as Work, so labels are trimmed, and it takes precedence over the
  // service's alias. ca_2 has no configured label and falls back to that alias, while ca_9 belongs
  // to another user and is left out although the service returned it.
  ASSERT_EQ(configure(configuration("ak_key", R"({"ca_1":"  Work  "})")).status, 200);
  service.script("/connected_accounts",
                 testing_support::accounts_page({account("ca_1", "gmail"), account("ca_2", "slack"),
                                                 account("ca_9", "gmail", "ostrel-other")}));
  auto listed = harness->get("/connectors/accounts");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(
      listed.body,
      R"({"accounts":[{"id":"ca_1","label":"Work","name":"Gmail","status":"ACTIVE","toolkit":"gmail"},)"
      R"({"id":"ca_2","label":"Service alias","name":"Slack","status":"ACTIVE","toolkit":"slack"}]})");
  // Index 0 also shows that configuring sent nothing to the service: the account listing is its
  // first request.
  EXPECT_EQ(service.requests()[0].target,
            "/api/v3.1/connected_accounts?user_ids=" + std::string(kUser) +
                "&limit=100&account_type=PRIVATE");

  // A refresh answers the service's own alias.
  service.script(
      "/connected_accounts/ca_1",
      {ScriptedAnswer::json(200, account("ca_1", "gmail").dump()),
       ScriptedAnswer::json(200, account("ca_1", "gmail").dump()), ScriptedAnswer::json(204, "")});
  EXPECT_EQ(body_of(harness->post("/connectors/accounts/ca_1/refresh", "{}"))["account"]["label"],
            "Service alias");
  // None of these three refusals may reach the service. The script holds three answers: one for
  // the refresh above, one for the disconnect's lookup and the 204 for its DELETE. A request spent
  // here would hand the disconnect the wrong one.
  EXPECT_EQ(harness->post("/connectors/accounts/ca.1/refresh", "{}").status, 400);
  EXPECT_EQ(harness->post("/connectors/accounts/ca_1/refresh", "").status, 400);
  EXPECT_EQ(harness->post("/connectors/accounts/ca_1/refresh", R"({"x":1})").status, 422);

  // Disconnect proves the account first, deletes it, and unbinds every tool that listed it.
  const uint64_t g = c->snapshot()->generation;
  // The binding is planted by hand with the generation of the current snapshot, which spares this
  // test a search. It lists only ca_1, so removing that account leaves the tool with none.
  connectors::Binding binding;
  binding.account_ids = {"ca_1"};
  binding.generation = g;
  ASSERT_TRUE(c->bind(g, {{"GMAIL_SEND_EMAIL", binding}}));
  EXPECT_EQ(harness->post("/connectors/accounts/ca_1/disconnect", "{}").body, R"({"ok":true})");
  const auto requests = service.requests();
  EXPECT_EQ(requests.back().method, "DELETE");
  EXPECT_EQ(requests.back().target, "/api/v3.1/connected_accounts/ca_1");
  EXPECT_FALSE(c->binding("GMAIL_SEND_EMAIL"));

  service.script("/connected_accounts/ca_9",
                 ScriptedAnswer::json(200, account("ca_9", "gmail", "ostrel-other").dump()));
  // Exactly one more request is allowed, the lookup that reveals the other owner. A second one
  // would mean that a DELETE had been sent for an account that is not this user's.
  const size_t before = service.requests().size();
  auto other = harness->post("/connectors/accounts/ca_9/disconnect", "{}");
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(body_of(other)["error"], connectors::kOtherProfile);
  EXPECT_EQ(service.requests().size(), before + 1);
}

TEST_F(Routes, AConnectionLinkOnlyToTheServicesOwnHosts) {
  ASSERT_EQ(configure(configuration()).status, 200);
  // The three slugs fail for a capital letter, a length of 81 and a hyphen. They are refused with
  // 400 before any session is scripted.
  EXPECT_EQ(harness->post("/connectors/Gmail/connect", "{}").status, 400);
  EXPECT_EQ(harness->post("/connectors/" + std::string(81, 'a') + "/connect", "{}").status, 400);
  EXPECT_EQ(harness->post("/connectors/google-docs/connect", "{}").status, 400);
  // Only https with the bare host passes. An explicit port is refused even when it is 443, the
  // default, and so is a user name before the host, although both urls would lead to an accepted
  // host.
  struct Case {
    std::string url;
    bool accepted;
  } cases[] = {
      {"https://connect.composio.dev/link/abc", true},
      {"https://platform.composio.dev/x", true},
      {"https://evil.example.com/link", false},
      {"https://connect.composio.dev:443/link", false},
      {"https://user@connect.composio.dev/link", false},
      {"http://connect.composio.dev/link", false},
  };
  for (const auto& k : cases) {
    // The session id in this reply becomes part of the path of the link request, so the two
    // scripts have to agree on trs_2.
    service.script("/tool_router/session", ScriptedAnswer::json(200, R"({"session_id":"trs_2"})"));
    service.script(
        "/tool_router/session/trs_2/link",
        ScriptedAnswer::json(
            200, Value{{"connected_account_id", "ca_new"}, {"redirect_url", k.url}}.dump()));
    auto r = harness->post("/connectors/gmail/connect", "{}");
    if (k.accepted) {
      EXPECT_EQ(body_of(r), (Value{{"accountId", "ca_new"}, {"redirectUrl", k.url}})) << k.url;
    } else {
      EXPECT_EQ(r.status, 503) << k.url;
    }
  }
  // The last two requests come from the final case, which was refused. Both were still sent, since
  // the url can be judged only once the link reply is there.
  const auto requests = service.requests();
  EXPECT_EQ(requests[requests.size() - 1].body, R"({"toolkit":"gmail"})");
  EXPECT_EQ(
      requests[requests.size() - 2].body,
      R"({"connected_accounts":{},"instant":false,"multi_account":{"enable":true,"require_explicit_selection":true},)"
      R"("proxy_execute":{"enable":false},"toolkits":{"enabled":["gmail"]},"user_id":")" +
          std::string(kUser) + R"(","workbench":{"enable":false}})");
}

TEST_F(Routes, ToolServersAndTheirProbe) {
  ASSERT_EQ(configure(configuration("", "{}",
                                    R"([{"id":")" + std::string(kServerId) +
                                        R"(","name":"Docs","url":")" + server.url() +
                                        R"(","bearerToken":"tok-9"}])"))
                .status,
            200);
  EXPECT_EQ(harness->get("/connectors/mcp").body,
            R"({"servers":[{"hasBearerToken":true,"id":")" + std::string(kServerId) +
                R"(","name":"Docs","toolCount":null,"url":")" + server.url() + R"("}]})");
  // A probe uses these answers in order: the initialization, the accepted notification, one page
  // of tools and the close.
  server.script({testing_support::mcp_initialized(), testing_support::mcp_accepted(),
                 testing_support::mcp_tools_page(2, {testing_support::mcp_tool("echo")}),
                 testing_support::mcp_closed()});
  // The server is addressed as docs, the lowercase form of its configured name, and not by its id.
  auto probed = harness->post("/connectors/mcp/docs/probe", "{}");
  ASSERT_EQ(probed.status, 200) << probed.body;
  EXPECT_EQ(body_of(probed)["tools"][0]["name"], "echo");
  // The probe leaves its result behind: toolCount was null in the listing above and is now 1.
  EXPECT_EQ(body_of(harness->get("/connectors/mcp"))["servers"][0]["toolCount"], 1);
  EXPECT_EQ(harness->post("/connectors/mcp/nobody/probe", "{}").status, 400);
  // The token must not appear anywhere in the listing; hasBearerToken is the only sign that one is
  // set.
  EXPECT_EQ(harness->get("/connectors/mcp").body.find("tok-9"), std::string::npos);
}

}  // namespace
