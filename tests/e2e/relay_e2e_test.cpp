// The model client and the hosted relay, reached through the real runtime: the fake model service
// stands in for the OpenAI API (through the loopback test address) and for the relay (as the
// start-up line's relay origin).

#include <gtest/gtest.h>

#include "models/json.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// The token is 47 characters: a 4-character prefix, 40 letters and a tail holding both '-' and
// '_'. The hosted call test later expects it unchanged after "Bearer ", so those two signs must
// get through the start-up line and the header untouched.
const std::string kDeviceToken = "tvd_" + std::string(40, 'D') + "-9_";
const std::string kCallId = "call_AbCdEfGhIjKlMnOpQrStUv";
// Shared by many of the expected refusals. It starts in lower case and has no full stop, so that
// it can be spliced into the middle or the end of a sentence.
const std::string kOwnKey = "add your own OpenAI key in Settings > Account";

// The result is a fragment, not a whole JSON value: it opens with a comma because it is added
// after other members of the start-up object. The base URL gets a trailing slash on purpose. The
// relay must still see "/api/v1/realtime/calls" with single slashes, so the runtime has to join
// the two without doubling it.
std::string hosted_line(const FakeModelService& relay) {
  return R"(,"hosted":{"baseUrl":")" + relay.origin() + R"(/","token":")" + kDeviceToken + "\"}";
}

// Every call carries the bearer header, while Content-Type is left out when json_type is false. A
// failed exchange is recorded as a non-fatal failure and a default reply is returned, so the
// calling test runs on and its own checks report on that empty reply.
testing_support::HttpReply post(uint16_t port, std::string_view path, std::string body,
                                bool json_type = true) {
  std::vector<std::string> headers{bearer()};
  if (json_type) headers.emplace_back("Content-Type: application/json");
  auto reply =
      testing_support::exchange(port, testing_support::request_text("POST", path, headers, body));
  EXPECT_TRUE(reply) << path;
  return reply.value_or(testing_support::HttpReply{});
}

// Uses EXPECT checks because the ASSERT macros return without a value and can't stand in a
// function that returns one. A 0 can therefore also mean that the status could not be read, but
// the test is already marked as failed by then.
uint64_t calls_metered(uint16_t port) {
  auto reply = testing_support::exchange(
      port, testing_support::request_text("GET", "/receipt/status", {bearer()}));
  EXPECT_TRUE(reply);
  auto body = json::parse(reply ? reply->body : "");
  EXPECT_TRUE(body);
  return body ? (*body)["calls"].get<uint64_t>() : 0;
}

// When there is no error member, the raw body is returned behind a marker. A comparison with the
// expected text then fails and prints what really came back.
std::string error_of(const testing_support::HttpReply& reply) {
  auto body = json::parse(reply.body);
  if (!body || !body->is_object() || !body->contains("error")) return "(no error) " + reply.body;
  return (*body)["error"].get<std::string>();
}

TEST(RelayE2e, ADirectClientSecretComesFromTheModelService) {
  FakeModelService openai;
  // The scripted answer holds more than the runtime should pass on: the model sits inside the
  // session, and there is an extra client_secret member.
  openai.script(
      "/v1/realtime/client_secrets",
      ScriptedAnswer::json(200, R"({"value":"ek_e2e","expires_at":1800000000,)"
                                R"("session":{"model":"gpt-realtime-2.1"},"client_secret":"x"})"));
  Runtime rt({{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}},
             R"(,"apiKey":"sk-e2e-own")");
  ASSERT_NE(rt.port, 0);

  // Sent without a Content-Type header, and still expected to succeed.
  auto reply = post(rt.port, "/realtime/client-secret", R"({"voice":"sage"})", false);
  EXPECT_EQ(reply.status, 200);
  // The whole body is compared, so this checks three things at once: the model is lifted out of
  // the session, the extra member is dropped, and the names stand in byte order.
  EXPECT_EQ(reply.body, R"({"expires_at":1800000000,"model":"gpt-realtime-2.1","value":"ek_e2e"})");

  ASSERT_EQ(openai.request_count(), 1u);
  auto sent = openai.requests()[0];
  EXPECT_EQ(sent.target, "/v1/realtime/client_secrets");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-e2e-own");
  EXPECT_FALSE(sent.header("user-agent"));
  auto body = json::parse(sent.body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["session"]["model"], "gpt-realtime-2.1");
  EXPECT_EQ((*body)["session"]["audio"]["output"]["voice"], "sage");

  // A bad settings body never reaches the service.
  auto refused = post(rt.port, "/realtime/client-secret", R"({"voice":"robot"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "Choose a supported Tarvik voice.");
  // Both counts stay at 1 after the refusal: the voice is checked before anything is sent or
  // metered, and only the first, successful request was counted.
  EXPECT_EQ(openai.request_count(), 1u);
  EXPECT_EQ(calls_metered(rt.port), 1u);

  // Closing standard input is the signal to end. Standard error is read only after the exit, so an
  // empty result covers the whole run, shutdown included.
  rt.child->close_stdin();
  EXPECT_EQ(rt.child->wait(10s), 0);
  EXPECT_EQ(rt.child->read_stderr(1s), "");
}

TEST(RelayE2e, AKeylessRuntimeAsksNobodyAndMetersNothing) {
  FakeModelService openai;
  // No key is given in the start-up line, but the base URL still points at the fake service. A
  // request sent by mistake would thus be counted at the end of this test.
  Runtime rt({{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}});
  ASSERT_NE(rt.port, 0);
  auto reply = post(rt.port, "/realtime/client-secret", "", false);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(error_of(reply),
            "Add an OpenAI API key in Ostrel settings before starting voice or a task.");
  EXPECT_EQ(calls_metered(rt.port), 0u);
  EXPECT_EQ(openai.request_count(), 0u);
}

TEST(RelayE2e, AHostedVoiceSessionRedeemsItsTicketThroughTheRelay) {
  FakeModelService relay;
  // The relay answers with bare SDP text and puts the call's details in headers. The runtime has
  // to fold all three into one JSON body, where the header text "1800" becomes the number 1800.
  ScriptedAnswer placed = ScriptedAnswer::text(201, "application/sdp", "v=0\r\na=relay\r\n");
  placed.headers.emplace_back("x-tarvik-call-id", kCallId);
  placed.headers.emplace_back("x-tarvik-max-seconds", "1800");
  relay.script("/api/v1/realtime/calls", placed);
  // Hanging up is answered with 404, yet the end route is expected to say ok below: a call the
  // relay no longer knows counts as ended.
  relay.script("/api/v1/realtime/calls/" + kCallId, ScriptedAnswer::json(404, "{}"));
  Runtime rt({}, hosted_line(relay));
  ASSERT_NE(rt.port, 0);

  // No bearer header is sent here, so the health route must answer without one. A hosted sign-in
  // alone, with no API key, is enough for "configured" to be true.
  auto health = testing_support::exchange(rt.port, testing_support::request_text("GET", "/health"));
  ASSERT_TRUE(health);
  EXPECT_NE(health->body.find(R"("configured":true)"), std::string::npos);

  auto secret = post(rt.port, "/realtime/client-secret", R"({"voice":"ash"})", false);
  ASSERT_EQ(secret.status, 200) << secret.body;
  auto ticket = json::parse(secret.body);
  ASSERT_TRUE(ticket);
  std::string value = (*ticket)["value"];
  EXPECT_TRUE(value.starts_with("hosted_"));
  EXPECT_EQ((*ticket)["model"], "gpt-realtime-2.1");
  // The clock is read after the reply, in whole seconds. The ticket lives for 60 seconds, and the
  // tolerance of 2 allows for a second ticking over between the two readings.
  int64_t now = static_cast<int64_t>(models::now_ms() / 1000);
  EXPECT_NEAR((*ticket)["expires_at"].get<int64_t>(), now + 60, 2);
  // The ticket is made by the runtime itself. The relay hears nothing until the ticket is
  // redeemed.
  EXPECT_EQ(relay.request_count(), 0u);

  json::Sorted call{{"ticket", value}, {"sdp", "v=0\r\no=app\r\n"}};
  auto placed_reply = post(rt.port, "/realtime/hosted-call", json::dump(call));
  EXPECT_EQ(placed_reply.status, 200);
  EXPECT_EQ(placed_reply.body,
            R"({"callId":")" + kCallId + R"(","maxSeconds":1800,"sdp":"v=0\r\na=relay\r\n"})");
  ASSERT_EQ(relay.request_count(), 1u);
  auto sent = relay.requests()[0];
  EXPECT_EQ(sent.target, "/api/v1/realtime/calls");
  EXPECT_EQ(sent.header("authorization"), "Bearer " + kDeviceToken);
  auto parts =
      testing_support::parse_multipart(sent.header("content-type").value_or(""), sent.body);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  // Exact equality means each part has this one header line and no other, so neither a file name
  // nor a content type for the part may be added.
  EXPECT_EQ((*parts)[0].header_lines,
            (std::vector<std::string>{"Content-Disposition: form-data; name=\"sdp\""}));
  EXPECT_EQ((*parts)[0].data, "v=0\r\no=app\r\n");
  EXPECT_EQ((*parts)[1].header_lines,
            (std::vector<std::string>{"Content-Disposition: form-data; name=\"session\""}));
  auto session = json::parse((*parts)[1].data);
  ASSERT_TRUE(session);
  // The hosted call's body held only the ticket and the SDP, so the voice can only have come from
  // the earlier client-secret request, kept with the ticket.
  EXPECT_EQ((*session)["voice"], "ash");
  EXPECT_EQ((*session)["transcription"], true);
  // The ticket reply named a model, but the session sent to the relay must not.
  EXPECT_FALSE(session->contains("model"));
  EXPECT_EQ((*session)["tools"].size(), 10u);
  // Sorted, compact: the relay session is written with its members in byte order.
  EXPECT_TRUE((*parts)[1].data.starts_with(R"({"instructions":)")) << (*parts)[1].data;

  // The ticket was used up.
  auto again = post(rt.port, "/realtime/hosted-call", json::dump(call));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(error_of(again), "The voice session expired. Start voice again.");

  auto ended =
      post(rt.port, "/realtime/hosted-call/end", json::dump(json::Sorted{{"callId", kCallId}}));
  EXPECT_EQ(ended.status, 200);
  EXPECT_EQ(ended.body, R"({"ok":true})");
  // The relay's second request is the DELETE, which also proves that the reused ticket was refused
  // without asking the relay.
  EXPECT_EQ(relay.requests().at(1).method, "DELETE");
  EXPECT_EQ(relay.requests().at(1).target, "/api/v1/realtime/calls/" + kCallId);
}

TEST(RelayE2e, RelayRefusalsReadAsTheirTableSaysAndTheSignOutIsToldOnce) {
  FakeModelService relay;
  Runtime rt({}, hosted_line(relay));
  ASSERT_NE(rt.port, 0);
  const std::string accept =
      "Tarvik AI couldn't accept this request. Try again, or " + kOwnKey + ".";
  // Each row pairs the relay's status and body with the status and text the app should get. The
  // status often changes: 413 becomes 400, 409 becomes 503, and 400, 415, 504 and the otherwise
  // unlisted 418 become 502. The body can pick the sentence: a 429 with retryAfterSeconds 42 says
  // "in 42 seconds", while one with "{}" says "in a minute". Rows with an empty body check that a
  // missing JSON body still gives a readable text.
  struct Case {
    int status;
    std::string body;
    int expected;
    std::string text;
  } cases[] = {
      {400, R"({"code":"model_not_allowed"})", 502,
       "Tarvik AI doesn't offer the model this request needs. To use it, " + kOwnKey + "."},
      {400, "", 502, accept},
      {415, "{}", 502, accept},
      {402, R"({"reason":"insufficient","plan":"pro"})", 402,
       "There isn't enough Tarvik AI allowance left for this request. Try something shorter, or " +
           kOwnKey + "."},
      {402, R"({"reason":"held"})", 402,
       "The rest of your Tarvik AI allowance is held by a live voice session. Try again when it "
       "ends."},
      {402, R"({"plan":"pro"})", 402,
       "Your Tarvik AI allowance is used up until it resets. To keep going now, " + kOwnKey + "."},
      {409, "", 503,
       "Your Tarvik account is being deleted, so Tarvik AI isn't available on this Mac. To keep "
       "going, " +
           kOwnKey + "."},
      {413, "", 400,
       "This request is too large for Tarvik AI. Try a shorter recording or request."},
      {429, R"({"retryAfterSeconds":42})", 429,
       "Tarvik AI is busy with this account's other requests. Try again in 42 seconds."},
      {429, "{}", 429,
       "Tarvik AI is busy with this account's other requests. Try again in a minute."},
      {502, "", 502, "Tarvik AI couldn't get an answer from OpenAI. Try again."},
      {504, "", 502, "Tarvik AI couldn't get an answer from OpenAI. Try again."},
      {503, R"({"code":"hosted_ai_disabled"})", 503,
       "Tarvik AI is switched off for a short while. To keep going, " + kOwnKey + "."},
      {503, R"({"code":"hosted_ai_unavailable"})", 503,
       "Tarvik AI can't start this right now. Try again in a few minutes."},
      {503, "", 503, "Tarvik AI is unavailable right now. Try again shortly."},
      {418, "", 502, "Tarvik AI returned an error. Try again later."},
      {401, R"({"code":"device_revoked"})", 401,
       "This Mac was signed out of Tarvik. Sign in again in Settings > Account, or " + kOwnKey +
           "."},
      {401, "{}", 401,
       "Tarvik didn't accept this Mac's sign-in. Sign in again in Settings > Account."},
  };
  for (const auto& c : cases) {
    relay.script("/api/v1/realtime/calls", ScriptedAnswer::json(c.status, c.body));
    // A ticket works only once, so each row needs a new one.
    auto secret = post(rt.port, "/realtime/client-secret", "", false);
    ASSERT_EQ(secret.status, 200);
    std::string ticket = (*json::parse(secret.body))["value"];
    auto reply = post(rt.port, "/realtime/hosted-call",
                      json::dump(json::Sorted{{"ticket", ticket}, {"sdp", "v=0"}}));
    EXPECT_EQ(reply.status, c.expected) << c.status << " " << c.body;
    EXPECT_EQ(error_of(reply), c.text) << c.status << " " << c.body;
  }
  // Two 401 answers, one notice line, and nothing else on standard output.
  auto line = rt.child->read_line(5s);
  // The first read may wait for the line to arrive, while the short one after it shows that the
  // second 401 added none. The read after the exit catches anything written while shutting down.
  EXPECT_EQ(line, R"({"state":"revoked","type":"hosted-sign-in"})");
  EXPECT_EQ(rt.child->read_line(300ms), std::nullopt);
  rt.child->close_stdin();
  EXPECT_EQ(rt.child->wait(10s), 0);
  EXPECT_EQ(rt.child->read_line(300ms), std::nullopt);
  // Neither the device token nor anything of the relay's answers reached standard error.
  EXPECT_EQ(rt.child->read_stderr(1s), "");
}

}  // namespace
