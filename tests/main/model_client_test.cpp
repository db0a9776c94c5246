/*
 * Checks how main_entry::model_client chooses between a direct client and a relay client, given a
 * key, an optional hosted start-up and a ledger. The first test only inspects the client or error
 * that comes back. The second posts one request through each kind of client to a fake service and
 * then counts the calls in the ledger it handed over.
 */
#include "main/model_client.hpp"

#include <gtest/gtest.h>

#include "support/model_client_fixture.hpp"

namespace {

using models::AppError;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;

// The prefix and 43 more characters, 47 in all, are accepted as a token; "tvd_short" below is
// refused.
const std::string kDeviceToken = "tvd_" + std::string(43, 'k');

TEST(ModelClient, AnOwnKeyAlwaysWinsOverAHostedSignIn) {
  TestLedger ledger;
  cloud::HostedStartup signed_in{"https://relay.example/", kDeviceToken};
  // A key of nothing but blanks counts as no key, so the sign-in is used. The origin's trailing
  // slash must not double in the base URL.
  auto relay = main_entry::model_client(" \t", signed_in, ledger.handle());
  ASSERT_TRUE(relay);
  EXPECT_TRUE(relay->is_hosted());
  EXPECT_TRUE(relay->hosted()->sign_in_notice);
  EXPECT_EQ(relay->base_url(), "https://relay.example/api/v1");

  auto own = main_entry::model_client("sk-own", signed_in, ledger.handle());
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->is_hosted());
  EXPECT_EQ(own->base_url(), provider::kOpenAiBaseUrl);

  auto keyless = main_entry::model_client("", std::nullopt, ledger.handle());
  ASSERT_TRUE(keyless);
  EXPECT_FALSE(keyless->is_hosted());
  EXPECT_FALSE(keyless->key_present());

  // A malformed sign-in is an error, not a quiet fall back to a client without a key.
  auto bad = main_entry::model_client(
      "", cloud::HostedStartup{"https://relay.example", "tvd_short"}, ledger.handle());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), AppError::bad_request("Invalid Tarvik device token."));
}

TEST(ModelClient, EitherChoiceMetersIntoTheLedgerItIsGiven) {
  FakeModelService fake;
  const std::string ok = R"({"id":"resp_1","status":"completed"})";
  // The direct client posts below /v1 and the relay client below /api/v1, so both paths need an
  // answer.
  fake.script("/v1/responses", ScriptedAnswer::json(200, ok));
  fake.script("/api/v1/responses", ScriptedAnswer::json(200, ok));
  struct Case {
    std::string name;
    std::string key;
    std::optional<cloud::HostedStartup> hosted;
  } cases[] = {
      {"direct", "sk-own", std::nullopt},
      {"relay", "", cloud::HostedStartup{fake.origin(), kDeviceToken}},
  };
  for (const auto& c : cases) {
    // A new ledger for each case keeps the expected count at one.
    TestLedger ledger;
    auto client = main_entry::model_client(c.key, c.hosted, ledger.handle(), fake.url("/v1"));
    ASSERT_TRUE(client) << c.name << ": " << client.error().message;
    models::json::Sorted body{{"model", "gpt-6-luna"}, {"input", "Hi"}};
    ASSERT_TRUE(client->post("/responses", body)) << c.name;
    EXPECT_EQ(ledger.calls(), 1u) << c.name;
  }
}

}  // namespace
