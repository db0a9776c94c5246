// The holder of the connected tools: which configurations it takes, what a change of them does to
// the generation, the caches and the tool servers, the epochs of overlapping fetches, and the
// summary of connected tools for onboarding.

#include "connectors/connectors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connectors::Account;
using connectors::ConnectorConfiguration;
using connectors::Connectors;
using models::AppError;
using models::json::Sorted;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUser = "ostrel-3f0c1c9e-3f7a-4c55-9a51-2a4f3c1d9e10";

// Pads the number to twelve digits so that the result has the form of a UUID: 1 gives
// 00000000-0000-4000-8000-000000000001. That is 36 characters and the closing null, which fits the
// 40-byte buffer.
std::string id_of(int i) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012d", i);
  return buffer;
}

// The id follows from the number alone, so two servers made with the same number are duplicates
// whatever their names are.
mcp::McpServerConfig server(int i, std::string name = "Docs") {
  return mcp::McpServerConfig{id_of(i), std::move(name), "https://tools.example.com/mcp", ""};
}

// A configuration that configure accepts; tests change one part of it. An empty key stands for
// having no project key.
ConnectorConfiguration configuration(std::string key = "ak_test_key") {
  ConnectorConfiguration c;
  c.userId = std::string(kUser);
  c.composioApiKey = std::move(key);
  return c;
}

// The toolkit is copied and not moved, because the next initializer reads it again to work out the
// display name. Braced initializers run from left to right, so a move here would hand toolkit_name
// an emptied string.
Account account(std::string id, std::string toolkit, std::string status = "ACTIVE") {
  return Account{std::move(id), toolkit, connectors::toolkit_name(toolkit), "", std::move(status)};
}

class ConnectorsTest : public ::testing::Test {
 protected:
  // The address just has to pass the loopback check, since these tests send no requests. The clock
  // reads the fixture's now each time it is called, so a test ages the caches by adding to that
  // member.
  void SetUp() override {
    auto made =
        Connectors::with_base_url("http://127.0.0.1:9/api/v3.1", {.now = [this] { return now; }});
    ASSERT_TRUE(made);
    c = *made;
  }
  // Declared before the client, whose clock reads it through the fixture.
  Clock::time_point now = Clock::now();
  std::shared_ptr<Connectors> c;
};

// The whole host name is compared, so localhost.example.com is refused although it starts with
// localhost. HTTPS on loopback is refused as well.
TEST(BaseUrl, TheBuiltInOneOrPlainHttpOnLoopback) {
  struct Case {
    std::string_view url;
    // 400 is for an address that can be read but is not allowed, 503 for text that is not an
    // address.
    std::optional<uint16_t> refused;  // none: accepted
  } cases[] = {
      {connectors::kBuiltInBaseUrl, {}},   {"http://localhost:4321/api/v3.1", {}},
      {"http://127.0.0.1/x", {}},          {"http://[::1]:80/", {}},
      {"https://localhost/api/v3.1", 400}, {"http://localhost.example.com/", 400},
      {"http://10.0.0.1/", 400},           {"not a url", 503},
  };
  for (const auto& c : cases) {
    auto made = Connectors::with_base_url(c.url);
    EXPECT_EQ(made.has_value(), !c.refused) << c.url;
    if (c.refused && !made) {
      EXPECT_EQ(made.error().status, *c.refused) << c.url;
    }
  }
}

TEST_F(ConnectorsTest, ConfigurationsThatAreRefused) {
  const auto invalid = AppError::bad_request(connectors::kInvalidConfiguration);
  // Each row starts from an accepted configuration and changes a single part, so a refusal can be
  // traced to that change.
  const auto with = [](auto change) {
    ConnectorConfiguration c = configuration();
    change(c);
    return c;
  };
  struct Case {
    ConnectorConfiguration configuration;
    // The row with 33 servers repeats a single id, yet expects the general error and not the one
    // for duplicates: the number of servers is checked before their ids are compared.
    AppError error;
  } cases[] = {
      {with([](auto& c) { c.userId = "ostrel-3F0C1C9E-3F7A-4C55-9A51-2A4F3C1D9E10"; }), invalid},
      {with([](auto& c) { c.userId = "ostrel-3f0c1c9e3f7a4c559a512a4f3c1d9e10"; }), invalid},
      {with([](auto& c) { c.userId = "ostrel-"; }), invalid},
      {with([](auto& c) { c.composioApiKey = "ak with space"; }), invalid},
      {with([](auto& c) { c.composioApiKey = "ak\x7f"; }), invalid},
      {with([](auto& c) { c.composioApiKey = "ak_é"; }), invalid},
      {with([](auto& c) { c.composioApiKey = std::string(1'025, 'k'); }), invalid},
      {with([](auto& c) { c.mcpServers.assign(33, server(1)); }), invalid},
      {with([](auto& c) {
         // The 65 ids and labels are each valid on their own, so it is their number that is
         // refused.
         for (int i = 0; i < 65; ++i) c.accountLabels["ca_" + std::to_string(i)] = "Work";
       }),
       invalid},
      {with([](auto& c) { c.accountLabels["ca/1"] = "Work"; }), invalid},
      {with([](auto& c) { c.accountLabels[std::string(161, 'a')] = "Work"; }), invalid},
      {with([](auto& c) { c.accountLabels["ca_1"] = "   "; }), invalid},
      {with([](auto& c) { c.accountLabels["ca_1"] = std::string(41, 'w'); }), invalid},
      {with([](auto& c) { c.accountLabels["ca_1"] = "Wo\trk"; }), invalid},
      // A server's own check speaks for itself, after the configuration's.
      {with([](auto& c) {
         // The first server is valid and the second has a bad id, so the check has to go through
         // the list and not stop at its first entry.
         c.mcpServers = {server(1), mcp::McpServerConfig{"x", "n", "u", ""}};
       }),
       AppError::bad_request(mcp::kBadId)},
      {with([](auto& c) {
         c.mcpServers = {server(1), server(1)};
       }),
       AppError::bad_request(mcp::kDuplicateIds)},
  };
  for (const auto& k : cases) {
    auto configured = c->configure(k.configuration);
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error(), k.error);
  }
  // A refused configuration leaves no trace: nothing became available, and the tool servers are
  // still at generation 0.
  EXPECT_FALSE(c->available());
  EXPECT_EQ(c->mcp().generation(), 0u);
  // Blanks around a label are accepted, although a label of nothing but blanks is refused above.
  // An empty key is accepted too, while a key that contains a space is not.
  auto spaced = configuration();
  spaced.accountLabels["ca_1"] = "  Work  ";
  spaced.composioApiKey = "";
  EXPECT_TRUE(c->configure(spaced));
}

TEST_F(ConnectorsTest, OnlyAChangeRaisesTheGenerationAndEmptiesTheCaches) {
  auto first = configuration();
  first.mcpServers = {server(1)};
  ASSERT_TRUE(c->configure(first));
  auto snapshot = c->snapshot();
  ASSERT_TRUE(snapshot);
  const uint64_t g = snapshot->generation;
  // The tool servers keep a generation of their own, so tool counts are recorded against this
  // number and not against the snapshot's.
  const uint64_t mcp_g = c->mcp().generation();
  ASSERT_TRUE(c->mcp().record_tool_count(mcp_g, id_of(1), 4));
  // Without an account id this begins a listing of all accounts. The epoch it returns has to
  // accompany the result when that is stored.
  auto epoch = c->begin_planning_accounts(g, std::nullopt);
  ASSERT_TRUE(c->planning_accounts(g, *epoch, {account("ca_1", "gmail")}, true));

  // The same configuration again changes nothing at all.
  ASSERT_TRUE(c->configure(first));
  EXPECT_TRUE(c->current(g));
  EXPECT_EQ(c->mcp().generation(), mcp_g);
  EXPECT_EQ(c->onboarding_context()["connectedIntegrations"].size(), 1u);
  EXPECT_EQ(c->mcp().public_list()["servers"][0]["toolCount"], 4);

  // A changed label is a change: new generation, caches emptied, the servers configured again.
  auto labelled = first;
  labelled.accountLabels["ca_1"] = "Work";
  ASSERT_TRUE(c->configure(labelled));
  // Callers still holding the old generation get an error here, so work begun under the old
  // settings can't write into the new caches.
  EXPECT_EQ(c->current(g).error(), connectors::changed());
  EXPECT_EQ(c->begin_planning_accounts(g, std::nullopt).error(), connectors::changed());
  // A stale generation is reported as an error, unlike a stale epoch, whose result is dropped
  // while the call still succeeds.
  EXPECT_EQ(c->planning_catalog(g, 1, {}).error(), connectors::changed());
  // The server list itself is the same as before, but a changed label is enough to configure the
  // servers again and forget their tool counts.
  EXPECT_EQ(c->mcp().generation(), mcp_g + 1);
  EXPECT_TRUE(c->onboarding_context()["connectedIntegrations"].empty());
  EXPECT_TRUE(c->mcp().public_list()["servers"][0]["toolCount"].is_null());
}

TEST_F(ConnectorsTest, WhatIsAvailableWithoutAProjectKey) {
  // A holder that was not configured yet gives the same error as one configured without a key.
  EXPECT_EQ(c->snapshot().error(), AppError::unavailable(connectors::kNoProjectKey));
  auto servers_only = configuration("");
  servers_only.mcpServers = {server(1), server(2, "Mail")};
  ASSERT_TRUE(c->configure(servers_only));
  // configured looks at the project key and has_mcp at the servers; either one is enough for
  // available. Code that needs the project key therefore can't rely on available and has to take a
  // snapshot.
  EXPECT_FALSE(c->configured());
  EXPECT_TRUE(c->has_mcp());
  EXPECT_TRUE(c->available());
  EXPECT_EQ(c->snapshot().error(), AppError::unavailable(connectors::kNoProjectKey));
  // The tool counts are null, not 0, because none has been recorded for these servers.
  EXPECT_EQ(
      c->onboarding_context().dump(),
      R"({"availableIntegrations":[{"kind":"mcp","lastDiscoveredToolCount":null,"name":"Docs","status":"configured"},)"
      R"({"kind":"mcp","lastDiscoveredToolCount":null,"name":"Mail","status":"configured"}],"connectedIntegrations":[]})");
}

TEST_F(ConnectorsTest, OnlyTheFetchThatBeganLastStores) {
  ASSERT_TRUE(c->configure(configuration()));
  const uint64_t g = c->snapshot()->generation;
  // Both fetches start under the same generation, so the epoch alone decides between them;
  // beginning the second one overtakes the first.
  const uint64_t older = *c->begin_planning_catalog(g);
  const uint64_t newer = *c->begin_planning_catalog(g);
  ASSERT_TRUE(c->planning_catalog(g, newer, {Sorted{{"slug", "gmail"}, {"name", "Gmail"}}}));
  // The call succeeds although its result is thrown away: losing to a newer fetch is not an error
  // for the caller. The list below still holds gmail alone.
  ASSERT_TRUE(c->planning_catalog(g, older, {Sorted{{"slug", "slack"}, {"name", "Slack"}}}));
  auto available = c->onboarding_context()["availableIntegrations"];
  ASSERT_EQ(available.size(), 1u);
  EXPECT_EQ(available[0]["slug"], "gmail");

  // A single-account refresh also makes a running listing drop its result.
  const uint64_t listing = *c->begin_planning_accounts(g, std::nullopt);
  // Beginning a refresh of ca_9 already moves the epoch on, before it stores anything. Otherwise
  // the older listing could later overwrite the newer state of that one account.
  ASSERT_TRUE(c->begin_planning_accounts(g, "ca_9"));
  ASSERT_TRUE(c->planning_accounts(g, listing, {account("ca_1", "gmail")}, true));
  EXPECT_TRUE(c->onboarding_context()["connectedIntegrations"].empty());
}

TEST_F(ConnectorsTest, CacheLimits) {
  ASSERT_TRUE(c->configure(configuration()));
  const uint64_t g = c->snapshot()->generation;
  std::vector<Sorted> items;
  for (int i = 0; i < 1'500; ++i) items.push_back(Sorted{{"slug", "app" + std::to_string(i)}});
  ASSERT_TRUE(c->planning_catalog(g, *c->begin_planning_catalog(g), items));

  std::vector<Account> accounts;
  // The toolkits all differ, so merging accounts of the same app can't lower the count that is
  // checked below.
  for (int i = 0; i < 300; ++i)
    accounts.push_back(account("ca_" + std::to_string(i), "t" + std::to_string(i)));
  // One epoch serves both stores below; it stays valid until another fetch begins and is not used
  // up by storing.
  uint64_t epoch = *c->begin_planning_accounts(g, std::nullopt);
  ASSERT_TRUE(c->planning_accounts(g, epoch, accounts, true));
  // At 256 entries a new id is not stored, an update of a cached one is.
  ASSERT_TRUE(
      c->planning_accounts(g, epoch, {account("ca_299", "zz"), account("ca_0", "zz")}, false));
  const auto connected = c->onboarding_context()["connectedIntegrations"];
  // The summary stops at 32 connected apps, well below the 256 accounts held in the cache.
  EXPECT_EQ(connected.size(), 32u);
  bool zz = false;
  for (const auto& e : connected) zz = zz || e["slug"] == "zz";
  // "zz" sorts after the 32 reported toolkits, and ca_299 was not stored.
  EXPECT_FALSE(zz);
}

TEST_F(ConnectorsTest, OnboardingReportsFreshActiveAppsOnce) {
  auto with_servers = configuration();
  for (int i = 0; i < 10; ++i)
    with_servers.mcpServers.push_back(server(i, "S" + std::to_string(i)));
  ASSERT_TRUE(c->configure(with_servers));
  const uint64_t g = c->snapshot()->generation;
  const uint64_t epoch = *c->begin_planning_accounts(g, std::nullopt);
  // The two gmail accounts become one entry, the expired notion account is left out, and the
  // result is sorted, so gmail comes before slack although slack was stored first.
  ASSERT_TRUE(c->planning_accounts(g, epoch,
                                   {account("ca_1", "slack"), account("ca_2", "gmail"),
                                    account("ca_3", "gmail"), account("ca_4", "notion", "EXPIRED")},
                                   true));
  // gmail is already connected and so is not offered again, the entry whose slug is a number is
  // skipped, and dropbox stays with a null name. One app is left to offer.
  std::vector<Sorted> items{Sorted{{"slug", "gmail"}, {"name", "Gmail"}}, Sorted{{"slug", 7}},
                            Sorted{{"slug", "dropbox"}}};
  ASSERT_TRUE(c->planning_catalog(g, *c->begin_planning_catalog(g), items));
  now += std::chrono::minutes(1);
  auto summary = c->onboarding_context();
  EXPECT_EQ(summary["connectedIntegrations"].dump(),
            R"([{"kind":"app","name":"Gmail","slug":"gmail","status":"active-at-last-refresh"},)"
            R"({"kind":"app","name":"Slack","slug":"slack","status":"active-at-last-refresh"}])");
  // One app and ten servers; the apps come first.
  ASSERT_EQ(summary["availableIntegrations"].size(), 11u);
  EXPECT_EQ(summary["availableIntegrations"][0].dump(),
            R"({"kind":"app","name":null,"slug":"dropbox","status":"available-to-connect"})");
  EXPECT_EQ(summary["availableIntegrations"][1]["kind"], "mcp");

  // Exactly five minutes is fresh; a moment later only the servers remain.
  now += std::chrono::seconds(240);
  EXPECT_EQ(c->onboarding_context()["connectedIntegrations"].size(), 2u);
  now += std::chrono::milliseconds(1);
  summary = c->onboarding_context();
  EXPECT_TRUE(summary["connectedIntegrations"].empty());
  // The servers come from the configuration and not from a fetch, so they don't age and all ten
  // remain.
  EXPECT_EQ(summary["availableIntegrations"].size(), 10u);

  // A fresh catalog of 100 apps fills the list before any server.
  items.clear();
  for (int i = 0; i < 100; ++i)
    items.push_back(Sorted{{"slug", "a" + std::to_string(i)}, {"name", "A"}});
  // Storing under a new epoch also restarts the catalog's age, so its apps are offered again.
  ASSERT_TRUE(c->planning_catalog(g, *c->begin_planning_catalog(g), items));
  summary = c->onboarding_context();
  // The list ends at 64 entries. Apps are added first, so with 100 of them none of the ten servers
  // gets a place.
  EXPECT_EQ(summary["availableIntegrations"].size(), 64u);
  EXPECT_EQ(summary["availableIntegrations"][63]["kind"], "app");
}

TEST(ConfigurationRecord, ReadsTheObjectOrTheArrayForm) {
  auto read = [](std::string_view text) {
    auto v = models::json::parse(text);
    EXPECT_TRUE(v) << text;
    // Just the shape is judged here: "u" and "k" pass, and whether a user id or a key has the
    // right form is left to configure.
    return ConnectorConfiguration::from_json(*v, "");
  };
  auto plain = read(R"({"userId":"u","composioApiKey":"k","mcpServers":[]})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->accountLabels.empty());
  // In the array form the position gives the meaning: user id, key, servers, labels. The labels
  // may be missing in either form, but the three before them are required.
  EXPECT_TRUE(read(R"(["u","k",[],{"a":"b"}])"));
  EXPECT_TRUE(read(R"(["u","k",[]])"));
  EXPECT_FALSE(read(R"(["u","k"])"));
  // A field the record doesn't know is refused and not ignored.
  EXPECT_FALSE(read(R"({"userId":"u","composioApiKey":"k","mcpServers":[],"extra":1})"));
  EXPECT_FALSE(read(R"({"userId":"u","composioApiKey":"k"})"));
  auto wrong = read("7");
  ASSERT_FALSE(wrong);
  // The error names the type that was expected, so a message about a nested value shows which
  // record it belongs to.
  EXPECT_NE(wrong.error().text().find("ConnectorConfiguration"), std::string::npos);
}

}  // namespace
