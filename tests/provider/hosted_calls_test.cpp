/*
 * Drives the two routes for hosted voice calls against a scripted fake relay and checks both what
 * the app gets back and what the relay was sent. A test first trades a session for a ticket, then
 * places a call with that ticket and an SDP offer, and may end the call by its id. The ticket step
 * sends the relay nothing, so request counts start with the call itself. Faults in the input are
 * expected to be refused with no request, and a call the relay has placed but answered badly is
 * expected to be ended again.
 */
#include "provider/hosted_calls.hpp"

#include <gtest/gtest.h>

#include "provider/openai.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/route_harness.hpp"

namespace {

using namespace std::chrono_literals;
namespace json = models::json;
using models::AppError;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;

const std::string kDeviceToken = "tvd_" + std::string(43, 'k');
// The id is 27 characters long: the prefix of 5, then 22 more. The tail puts an underscore and a
// hyphen among the accepted characters, and the tests spoil one property at a time by cutting,
// adding or replacing characters.
const std::string kCallId = "call_" + std::string(20, 'Z') + "_-";
const std::string kNotHosted =
    "Live voice through Tarvik needs a Tarvik sign-in without an own key.";
const std::string kExpired = "The voice session expired. Start voice again.";
const std::string kUnusable = "Tarvik returned an unusable voice connection. Start voice again.";

app::AppState state_with(provider::OpenAi client) {
  return testing_support::route_state(
      {.provider = std::make_shared<const provider::OpenAi>(std::move(client))});
}

// The relay client the start-up makes for a Mac signed in without a key of its own.
provider::OpenAi relay_client(const std::string& origin, const TestLedger& ledger) {
  auto client = *provider::OpenAi::hosted_relay(origin, kDeviceToken, ledger.handle());
  client.hosted_state()->sign_in_notice = true;
  return client;
}

// Members are built in the order they are declared, and state needs the origin of the running fake
// and the ledger, as incoming needs request. They must stay in this order; destruction runs the
// other way, so state goes before the fake it talks to.
struct Relay {
  FakeModelService fake;
  TestLedger ledger;
  app::AppState state = state_with(relay_client(fake.origin(), ledger));
  http::Request request;
  app::Incoming incoming{request, {}};

  // The session stays on this side and the returned value is the ticket for it, which place()
  // hands back later. An expectation in here can't stop the calling test, it can only mark it as
  // failed.
  std::string ticket(const json::Sorted& session) {
    auto answer =
        state.provider->post("/realtime/client_secrets", json::Sorted{{"session", session}});
    EXPECT_TRUE(answer);
    return (*answer)["value"];
  }
  models::Result<http::Response> place(std::string ticket,
                                       std::string sdp = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n") {
    return provider::hosted_call(state, incoming,
                                 provider::CallRequest{std::move(ticket), std::move(sdp)});
  }
  models::Result<http::Response> end(std::string id) {
    return provider::end_hosted_call(state, incoming, provider::EndRequest{std::move(id)});
  }
};

// The relay answers a placed call with 201, while the route under test turns that into a 200 with
// a JSON body.
ScriptedAnswer placed(std::string sdp, std::vector<std::pair<std::string, std::string>> headers) {
  ScriptedAnswer a = ScriptedAnswer::text(201, "application/sdp", std::move(sdp));
  for (auto& h : headers) a.headers.push_back(std::move(h));
  return a;
}

TEST(HostedCall, PlacesTheCallWithTheStoredSessionAndAnswersTheRelaysSdp) {
  Relay relay;
  relay.fake.script("/api/v1/realtime/calls",
                    placed("v=0\r\na=answer\r\n",
                           {{"x-tarvik-call-id", kCallId}, {"x-tarvik-max-seconds", "+90"}}));
  json::Sorted session{{"model", "gpt-realtime-2.1"},
                       {"instructions", "Be kind."},
                       {"audio", {{"output", {{"voice", "marin"}}}}}};
  auto answer = relay.place(relay.ticket(session));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  // The header said +90 and the body has the number 90. In this raw string \r\n are backslash
  // escapes, as JSON writes the line ends of the SDP.
  EXPECT_EQ(answer->body,
            R"({"callId":")" + kCallId + R"(","maxSeconds":90,"sdp":"v=0\r\na=answer\r\n"})");

  ASSERT_EQ(relay.fake.request_count(), 1u);
  auto r = relay.fake.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/realtime/calls");
  EXPECT_EQ(r.header("authorization"), "Bearer " + kDeviceToken);
  auto parts = testing_support::parse_multipart(r.header("content-type").value_or(""), r.body);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "sdp");
  EXPECT_EQ((*parts)[0].data, "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n");
  EXPECT_EQ((*parts)[1].name, "session");
  // The session is rebuilt, not passed through: the voice is lifted out of audio.output, the model
  // is dropped, and settings the session didn't have are sent as null or false.
  EXPECT_EQ(
      (*parts)[1].data,
      R"({"instructions":"Be kind.","noiseReduction":null,"transcription":false,"turnDetection":null,"voice":"marin"})");
  for (const auto& p : *parts) {
    EXPECT_FALSE(p.file_name);
    EXPECT_FALSE(p.content_type);
  }
}

TEST(HostedCall, OffersAndTicketsAreCheckedBeforeTheRelayIsAsked) {
  Relay relay;
  relay.fake.script("/api/v1/realtime/calls", placed("v=0\r\n", {{"x-tarvik-call-id", kCallId}}));
  std::string ticket = relay.ticket(json::Sorted::object());
  const AppError invalid = AppError::bad_request("The voice connection offer is invalid.");
  // The last offer is 3 + 65,534 = 65,537 bytes, one over the limit. The third contains v=0 but
  // doesn't start with it, which is not enough.
  for (std::string offer : {std::string(""), std::string("v="), std::string("x=0 v=0"),
                            "v=0" + std::string(65'534, 'a')}) {
    auto refused = relay.place(ticket, offer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), invalid) << offer.size();
  }
  EXPECT_EQ(relay.fake.request_count(), 0u);
  // The refusals left the ticket alone; a 65,536-byte offer is accepted.
  auto ok = relay.place(ticket, "v=0" + std::string(65'533, 'a'));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(relay.fake.requests().at(0).body.find(std::string(65'533, 'a')) != std::string::npos,
            true);

  // The accepted call used the ticket up. A spent ticket and one that never existed get the same
  // error, and neither reaches the relay, so the count stays at 1.
  auto again = relay.place(ticket);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), AppError::bad_request(kExpired));
  auto unknown = relay.place("hosted_nothing");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), AppError::bad_request(kExpired));
  EXPECT_EQ(relay.fake.request_count(), 1u);
}

// What decides is the call id. With a well-formed id the call is known to be placed, so it is
// ended with a DELETE before the error is returned; without one there is no call to name, and the
// first request stays the only one. The app sees the same error either way.
TEST(HostedCall, AnUnusableAnswerIsRefusedAndAPlacedCallIsEndedFirst) {
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    bool ends;
  } cases[] = {
      {"short call id", placed("v=0\r\n", {{"x-tarvik-call-id", kCallId.substr(1)}}), false},
      {"long call id", placed("v=0\r\n", {{"x-tarvik-call-id", kCallId + "a"}}), false},
      {"other prefix", placed("v=0\r\n", {{"x-tarvik-call-id", "cal1" + kCallId.substr(4)}}),
       false},
      {"dot in call id", placed("v=0\r\n", {{"x-tarvik-call-id", kCallId.substr(0, 26) + "."}}),
       false},
      {"no call id", placed("v=0\r\n", {}), false},
      {"empty body", placed("", {{"x-tarvik-call-id", kCallId}}), true},
      {"not an SDP answer", placed("hello", {{"x-tarvik-call-id", kCallId}}), true},
      {"not UTF-8", placed("v=\xff\xfe", {{"x-tarvik-call-id", kCallId}}), true},
      {"too large",
       placed("v=" + std::string(provider::kMaxAnswerSdpBytes, 'a'),
              {{"x-tarvik-call-id", kCallId}}),
       true},
  };
  for (auto& c : cases) {
    Relay relay;
    relay.fake.script("/api/v1/realtime/calls", c.answer);
    // The DELETE is scripted for every case, so it is the request count below that shows whether
    // one was sent.
    relay.fake.script("/api/v1/realtime/calls/" + kCallId, ScriptedAnswer::json(204, ""));
    auto answer = relay.place(relay.ticket(json::Sorted::object()));
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), AppError::unavailable(kUnusable)) << c.name;
    auto sent = relay.fake.requests();
    ASSERT_EQ(sent.size(), c.ends ? 2u : 1u) << c.name;
    if (c.ends) {
      EXPECT_EQ(sent[1].method, "DELETE");
      EXPECT_EQ(sent[1].target, "/api/v1/realtime/calls/" + kCallId);
      EXPECT_EQ(sent[1].header("authorization"), "Bearer " + kDeviceToken);
    }
  }
}

// One leading plus is accepted, but a minus, a second plus, a space or a letter makes the value
// null. 18446744073709551615 is the largest 64-bit unsigned number, and one more gives null
// instead of wrapping round. A bad limit doesn't fail the call.
TEST(HostedCall, TheTimeLimitIsTakenOnlyInItsPlainForm) {
  struct Case {
    std::optional<std::string> header;
    std::string max_seconds;
  } cases[] = {
      {std::nullopt, "null"},
      {"", "null"},
      {"-5", "null"},
      {"9a", "null"},
      {"+90", "90"},
      {"1 2", "null"},
      {"++1", "null"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "null"},
  };
  for (const auto& c : cases) {
    Relay relay;
    std::vector<std::pair<std::string, std::string>> headers{{"x-tarvik-call-id", kCallId}};
    if (c.header) headers.emplace_back("x-tarvik-max-seconds", *c.header);
    relay.fake.script("/api/v1/realtime/calls", placed("v=0\r\n", headers));
    auto answer = relay.place(relay.ticket(json::Sorted::object()));
    ASSERT_TRUE(answer) << c.header.value_or("none");
    // The comma ends the number, so an expected 9 couldn't match 90. It is there because sdp sorts
    // after maxSeconds.
    EXPECT_NE(answer->body.find("\"maxSeconds\":" + c.max_seconds + ","), std::string::npos)
        << c.header.value_or("none") << " " << answer->body;
  }
}

TEST(HostedCall, RelayRefusalsAndSilenceAreWordedAsTheRelayTableSays) {
  Relay relay;
  relay.fake.script("/api/v1/realtime/calls", ScriptedAnswer::json(402, R"({"reason":"held"})"));
  auto held = relay.place(relay.ticket(json::Sorted::object()));
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().status, 402);
  EXPECT_TRUE(held.error().message.starts_with("The rest of your Tarvik AI allowance is held"));

  // The revoked notice is printed to standard output during the call, so the capture has to start
  // before it and be read right after.
  testing::internal::CaptureStdout();
  relay.fake.script("/api/v1/realtime/calls/" + kCallId, ScriptedAnswer::json(401, "{}"));
  auto refused = relay.end(kCallId);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\"state\":\"revoked\",\"type\":\"hosted-sign-in\"}\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            AppError(models::ErrorCode::unavailable,
                     "Tarvik didn't accept this Mac's sign-in. Sign in again in Settings > "
                     "Account.",
                     401));

  // The fake picks a port and is gone at the end of the block, which leaves a port number where
  // nothing is expected to listen.
  uint16_t closed_port;
  {
    FakeModelService gone;
    closed_port = gone.port();
  }
  auto nowhere =
      state_with(relay_client("http://127.0.0.1:" + std::to_string(closed_port), relay.ledger));
  http::Request r;
  // This succeeds with no relay running, since the ticket is made locally; the failure comes with
  // the call.
  auto ticket = nowhere.provider->post("/realtime/client_secrets", json::Sorted::object());
  ASSERT_TRUE(ticket);
  auto silent = provider::hosted_call(nowhere, app::Incoming{r, {}},
                                      provider::CallRequest{(*ticket)["value"], "v=0"});
  ASSERT_FALSE(silent);
  EXPECT_EQ(
      silent.error(),
      AppError::unreachable("Could not reach Tarvik. Make sure this Mac is online, then retry."));
}

TEST(HostedCall, EndingACall) {
  Relay relay;
  // The answers are used in turn, 204 and then 404. Both count as success, so ending a call that
  // is already gone does no harm.
  relay.fake.script("/api/v1/realtime/calls/" + kCallId,
                    std::vector<ScriptedAnswer>{ScriptedAnswer::json(204, ""),
                                                ScriptedAnswer::json(404, R"({"code":"gone"})")});
  for (int i = 0; i < 2; ++i) {
    auto ended = relay.end(kCallId);
    ASSERT_TRUE(ended) << ended.error().message;
    EXPECT_EQ(ended->body, R"({"ok":true})");
  }
  auto requests = relay.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].body, "");

  // One id is too short, one too long, one has another prefix and one ends in a slash. The id
  // becomes part of the request path, where a slash would start a new segment.
  for (std::string bad : {kCallId.substr(1), kCallId + "x", "cal_" + kCallId.substr(4),
                          kCallId.substr(0, 26) + "/"}) {
    auto refused = relay.end(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::bad_request("Invalid Tarvik voice call."));
  }
  EXPECT_EQ(relay.fake.request_count(), 2u);
}

TEST(HostedCall, BothRoutesNeedTheRelay) {
  FakeModelService fake;
  TestLedger ledger;
  // A Mac with a key of its own talks to the API directly, even when signed in to the relay.
  auto own =
      state_with(*provider::OpenAi::with_base_url("sk-own", fake.url("/v1"), ledger.handle()));
  http::Request r;
  // The ticket is unknown too, yet the answer is about the missing relay and not an expired
  // session, so the relay is checked first.
  auto placed_call =
      provider::hosted_call(own, app::Incoming{r, {}}, provider::CallRequest{"hosted_x", "v=0"});
  ASSERT_FALSE(placed_call);
  EXPECT_EQ(placed_call.error(), AppError::bad_request(kNotHosted));
  auto ended = provider::end_hosted_call(own, app::Incoming{r, {}}, provider::EndRequest{kCallId});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), AppError::bad_request(kNotHosted));
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(HostedCall, RequestRecordsRefuseUnknownMembers) {
  EXPECT_TRUE(provider::CallRequest::from_json(*json::parse(R"({"ticket":"t","sdp":"v=0"})"), ""));
  // Apart from unknown members, a missing sdp and a callId that is a number are refused as well.
  EXPECT_FALSE(
      provider::CallRequest::from_json(*json::parse(R"({"ticket":"t","sdp":"v=0","x":1})"), ""));
  EXPECT_FALSE(provider::CallRequest::from_json(*json::parse(R"({"ticket":"t"})"), ""));
  EXPECT_TRUE(provider::EndRequest::from_json(*json::parse(R"({"callId":"c"})"), ""));
  EXPECT_FALSE(provider::EndRequest::from_json(*json::parse(R"({"callId":5})"), ""));
}

}  // namespace
