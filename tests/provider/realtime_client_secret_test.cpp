/*
 * Checks the handler that turns voice session settings into a short-lived Realtime secret.
 * Settings are checked first, then the provider is asked, then its answer is checked and cut down
 * to value, expiry and model. The first test goes through the route, the others call the handler
 * directly with a state built around one client. The fake service's request count shows how far a
 * call got before it was refused.
 */
#include "provider/realtime_client_secret.hpp"

#include <gtest/gtest.h>

#include "provider/openai.hpp"
#include "provider/realtime_request.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/route_harness.hpp"

namespace {

using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;
namespace json = models::json;

// The client is moved into a shared pointer to const, so the state owns it and handlers cannot
// change it.
app::AppState state_with(provider::OpenAi client) {
  return testing_support::route_state(
      {.provider = std::make_shared<const provider::OpenAi>(std::move(client))});
}

http::Request secret_request(std::string body) {
  auto r = testing_support::request("POST", "/realtime/client-secret");
  r.body = std::move(body);
  return r;
}

TEST(RealtimeClientSecret, TheSessionRequestGoesOutAndOnlyTheSecretComesBack) {
  FakeModelService fake;
  // The answer holds more than the caller may see: the session id and x must be gone from the
  // reply, and the model is lifted out of the session.
  fake.script(
      "/v1/realtime/client_secrets",
      ScriptedAnswer::json(200, R"({"value":"ek_9","expires_at":1700000060,)"
                                R"("session":{"model":"gpt-realtime-2.1","id":"s"},"x":1})"));
  TestLedger ledger;
  testing_support::RouteHarness harness(
      {.provider = std::make_shared<const provider::OpenAi>(
           *provider::OpenAi::with_base_url("sk-k", fake.url("/v1"), ledger.handle()))},
      {provider::client_secret_route()});
  // A raw body: no content type is needed.
  auto reply = harness.send(secret_request(R"({"voice":"marin","voiceSpeed":1.25})"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"expires_at":1700000060,"model":"gpt-realtime-2.1","value":"ek_9"})");

  voice::VoiceSessionOptions options;
  options.voice = "marin";
  options.voiceSpeed = 1.25;
  auto r = fake.requests().at(0);
  EXPECT_EQ(r.target, "/v1/realtime/client_secrets");
  // The expected body comes from the same builder, so this proves that the voice and speed reach
  // it and that its result is sent unchanged, not that the format itself is right.
  EXPECT_EQ(r.body, json::dump(*provider::realtime_request("gpt-realtime-2.1", options)));
}

TEST(RealtimeClientSecret, Refusals) {
  FakeModelService fake;
  // The expiry is written as 1.7e9, which JSON parses as a floating-point number. It is refused as
  // if it were missing, because an integer is required.
  fake.script("/v1/realtime/client_secrets",
              ScriptedAnswer::json(200, R"({"value":"ek_9","expires_at":1.7e9})"));
  TestLedger ledger;
  auto state =
      state_with(*provider::OpenAi::with_base_url("sk-k", fake.url("/v1"), ledger.handle()));
  auto keyless =
      state_with(*provider::OpenAi::with_base_url(" ", fake.url("/v1"), ledger.handle()));
  using models::AppError;
  // The order of checks shows here: 2049 blanks are refused for their size and not as bad JSON,
  // while an empty body counts as default settings and gets as far as the provider.
  struct Case {
    app::AppState* state;
    std::string body;
    AppError error;
  } cases[] = {
      {&state, std::string(2049, ' '),
       AppError::bad_request("Voice session settings are too large.")},
      {&state, "[]", AppError::bad_request("Voice session settings must be an object.")},
      {&state, "{", AppError::bad_request("Invalid voice session settings.")},
      {&state, R"({"voice":"robot"})", AppError::bad_request("Choose a supported Tarvik voice.")},
      {&state, "", AppError::unavailable("OpenAI did not return the Realtime secret expiration.")},
      {&keyless, "",
       AppError::unavailable(
           "Add an OpenAI API key in Ostrel settings before starting voice or a task.")},
  };
  for (auto& c : cases) {
    http::Request request = secret_request(c.body);
    auto reply = provider::realtime_client_secret(*c.state, app::Incoming{request, {}});
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error(), c.error) << c.body;
  }
  // Only the one well-formed settings body was sent on.
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST(RealtimeClientSecret, AHostedSessionGetsATicketWithoutAskingTheRelay) {
  FakeModelService fake;
  TestLedger ledger;
  // The prefix and 43 letters give the 47 characters a device token needs.
  auto state = state_with(*provider::OpenAi::hosted_relay(
      fake.origin(), "tvd_" + std::string(43, 'q'), ledger.handle()));
  http::Request request = secret_request(R"({"preview":true})");
  auto reply = provider::realtime_client_secret(state, app::Incoming{request, {}});
  ASSERT_TRUE(reply) << reply.error().message;
  auto body = *json::parse(reply->body);
  EXPECT_TRUE(body["value"].get<std::string>().starts_with("hosted_"));
  EXPECT_EQ(body["model"], "gpt-realtime-2.1");
  int64_t now = static_cast<int64_t>(models::now_ms() / 1000);
  // A ticket lasts 60 seconds. The clock is read after the reply was made, so 2 seconds either way
  // allow for a tick in between.
  EXPECT_NEAR(body["expires_at"].get<int64_t>(), now + 60, 2);
  EXPECT_EQ(fake.request_count(), 0u);
  // The client keeps track of the ticket it gave out, in its hosted state.
  EXPECT_EQ(state.provider->hosted()->ticket_count(), 1u);
}

// A regular session starts what the composition root hands in, also when the answer then fails
// its check; a preview or a refused session starts nothing.
TEST(RealtimeClientSecret, OnlyARegularSessionStartsTheFold) {
  FakeModelService fake;
  // Three answers serve four cases, because the unknown voice is refused before anything is sent.
  // The preview takes the first, the empty body the second, and "{}" gets the one with the empty
  // value.
  fake.script("/v1/realtime/client_secrets",
              {ScriptedAnswer::json(200, R"({"value":"ek_9","expires_at":1700000060})"),
               ScriptedAnswer::json(200, R"({"value":"ek_9","expires_at":1700000060})"),
               ScriptedAnswer::json(200, R"({"value":""})")});
  TestLedger ledger;
  auto state =
      state_with(*provider::OpenAi::with_base_url("sk-k", fake.url("/v1"), ledger.handle()));
  // Never reset between cases, so the expected numbers are running totals: 0, 1, 1, 2.
  int started = 0;
  const provider::SessionStarted count = [&](const app::AppState&) { ++started; };
  struct Case {
    std::string body;
    bool ok;
    int started;
  } cases[] = {
      {R"({"preview":true})", true, 0},
      {"", true, 1},
      {R"({"voice":"robot"})", false, 1},
      {"{}", false, 2},
  };
  for (const Case& c : cases) {
    http::Request request = secret_request(c.body);
    auto reply = provider::realtime_client_secret(state, app::Incoming{request, {}}, count);
    // In the last case the reply fails and the total still rises to 2, so the callback has to run
    // before the answer's value is checked.
    EXPECT_EQ(reply.has_value(), c.ok) << c.body;
    EXPECT_EQ(started, c.started) << c.body;
  }
}

}  // namespace
