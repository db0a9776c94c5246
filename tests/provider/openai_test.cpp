/*
 * Runs the model client against a scripted HTTP service on this machine and compares what each
 * side saw: the JSON or error the caller got, the request that arrived, and the rows the ledger
 * gained. A typical test scripts an answer for a path, opens a LedgerView, calls post or
 * stream_responses, then reads the recorded requests and the last row. The view counts from the
 * moment it is made, so it has to exist before the call it measures. Direct clients ask under /v1
 * and relay clients under /api/v1, which is why tables that mix the two script both paths.
 */
#include "provider/openai.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "cloud/relay_failure.hpp"
#include "receipt/row.hpp"
#include "support/model_client_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;
namespace json = models::json;
using receipt::Trigger;

// The usage numbers matter: the 3 input tokens reappear in the ledger row that the first test
// reads.
constexpr std::string_view kOk =
    R"({"id":"resp_1","status":"completed","usage":{"input_tokens":3,"output_tokens":4}})";

// The keys are written model first but go out in sorted order, so the tests that compare whole
// bodies expect input before model.
json::Sorted request_body() {
  return json::Sorted{{"model", "gpt-6-luna"}, {"input", "Hello"}};
}

// Follows one call from end to end, so a change to the wire format or to the metering shows up
// here first.
TEST(ModelClient, ADirectPostSendsTheExactRequestAndRecordsOneRowBeforeAnswering) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/responses", ScriptedAnswer::json(200, std::string(kOk)));
  // Opened before the post, because rows already present at this point are not counted.
  LedgerView since(ledger);
  auto answer = direct(fake, ledger).post("/responses", request_body());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["id"], "resp_1");
  // The row is there by the time the caller holds the answer.
  ASSERT_EQ(since.added(), 1u);
  auto row = ledger.last();
  EXPECT_TRUE(row.ok);
  // App is the trigger of a client that was never retagged, and such a client names no job either.
  EXPECT_EQ(row.trigger, Trigger::app);
  EXPECT_EQ(row.host, "127.0.0.1:" + std::to_string(fake.port()));
  // The scripted answer names no model, so this value can only come from the request.
  EXPECT_EQ(row.model, "gpt-6-luna");
  EXPECT_EQ(row.tokens.input, 3u);
  EXPECT_FALSE(row.job);

  ASSERT_EQ(fake.request_count(), 1u);
  auto r = fake.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/responses");
  EXPECT_EQ(r.header("authorization"), "Bearer sk-test-key");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_FALSE(r.header("user-agent"));
  // Compared as text, not as parsed JSON, so added whitespace, another key order or an extra field
  // would fail.
  EXPECT_EQ(r.body, R"({"input":"Hello","model":"gpt-6-luna"})");
}

// Error answers are sorted by status into fixed texts. The caller's error carries 502 whatever the
// service sent: a 429 arrives as rate_limited with status 502, so code must branch on the error
// code and not on that number.
TEST(ModelClient, DirectErrorStatusesAreWordedByTheStatusAlone) {
  TestLedger ledger;
  const std::string rejected =
      "OpenAI rejected this request configuration. Check the configured model's supported "
      "features.";
  const std::string key =
      "OpenAI rejected the backend API key or model access. Check the configured key and project "
      "permissions.";
  const std::string upstream = "OpenAI returned an upstream error. Try again later.";
  using models::ErrorCode;
  // The code is what the turn decides by: a refusal of the request's form may be sent again in a
  // plainer form, a rate limit and an upstream failure get their second wind.
  struct Case {
    int status;
    std::string text;
    ErrorCode code;
  } cases[] = {
      {400, rejected, ErrorCode::invalid},
      {422, rejected, ErrorCode::invalid},
      {401, key, ErrorCode::unavailable},
      {403, key, ErrorCode::unavailable},
      {404,
       "The requested OpenAI model is unavailable to this project. Check the configured model and "
       "project access. No substitute model was used.",
       ErrorCode::not_found},
      {429, "OpenAI rate or billing limit reached. Check the project's quota and try again later.",
       ErrorCode::rate_limited},
      {500, upstream, ErrorCode::upstream},
      {503, upstream, ErrorCode::upstream},
      {302, upstream, ErrorCode::upstream},
  };
  FakeModelService fake;
  auto client = direct(fake, ledger);
  for (const auto& c : cases) {
    // The body holds a message of its own. Since the whole error is compared below, passing any of
    // that message on to the caller would fail the case.
    ScriptedAnswer answer = ScriptedAnswer::json(c.status, R"({"error":{"message":"sk-leak"}})");
    // Sent with every status, though it matters for the 302: a client that followed it would leave
    // a request for /v1/elsewhere in the list checked at the end.
    answer.headers.emplace_back("Location", fake.url("/v1/elsewhere"));
    fake.script("/v1/responses", answer);
    // A fresh view for each case keeps the expected count at 1; one view around the loop would
    // count 1, 2, 3 and so on.
    LedgerView since(ledger);
    auto result = client.post("/responses", request_body());
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error(), models::AppError(c.code, c.text, 502)) << c.status;
    EXPECT_EQ(since.added(), 1u);
    EXPECT_FALSE(ledger.last().ok);
  }
  // The redirect was not followed.
  for (const auto& r : fake.requests()) EXPECT_EQ(r.target, "/v1/responses");
}

// A missing key is caught before the network and before metering, in the posted and the streamed
// form alike, and with the same error.
TEST(ModelClient, AKeyOfBlanksSendsNothingAndRecordsNothing) {
  TestLedger ledger;
  const std::string no_key =
      "Add an OpenAI API key in Ostrel settings before starting voice or a task.";
  FakeModelService fake;
  // A good answer is ready, so a client that did send the request would succeed and fail the
  // assertions below.
  fake.script("/v1/responses", ScriptedAnswer::json(200, std::string(kOk)));
  // The last key mixes a tab, the ideographic space U+3000 and a plain space, so blank covers
  // Unicode white space and not just ASCII.
  for (std::string key : {"", "   ", "\t\u3000 "}) {
    auto client = direct(fake, ledger, key);
    EXPECT_FALSE(client.key_present());
    LedgerView since(ledger);
    auto posted = client.post("/responses", request_body());
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error(), models::AppError::unavailable(no_key));
    // The empty callback is enough here, as the call is refused before there is an update to
    // deliver.
    auto streamed = client.stream_responses(request_body(), {});
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), models::AppError::unavailable(no_key));
    EXPECT_EQ(since.added(), 0u);
  }
  EXPECT_EQ(fake.request_count(), 0u);
}

// Covers the size limit, unusable JSON and broken transfers. The code separates the last two: a
// body that arrived whole but cannot be used is unavailable, one that stopped midway is
// unreachable.
TEST(ModelClient, AnswerBodiesAreReadWithinTheLimitAndMustBeJson) {
  TestLedger ledger;
  // Two quotes plus kAnswerLimit - 2 letters make a JSON string of exactly the limit. The case one
  // byte over adds a trailing space, which is still valid JSON, so only its size can be the reason
  // for the refusal.
  const std::string exactly = "\"" + std::string(provider::kAnswerLimit - 2, 'a') + "\"";
  // The text is also incomplete JSON, like the "not JSON" case, so the different error shows that
  // the interruption is noticed before parsing is blamed.
  ScriptedAnswer cut = ScriptedAnswer::json(200, R"({"id":)");
  cut.cut_off = true;
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    bool hosted;
    std::optional<models::AppError> error;  // none: accepted
  } cases[] = {
      {"exactly 4 MiB", ScriptedAnswer::json(200, exactly), false, std::nullopt},
      {"one byte more", ScriptedAnswer::json(200, exactly + " "), false,
       models::AppError::unavailable("OpenAI response exceeded the local size limit.")},
      {"empty", ScriptedAnswer::json(200, ""), false,
       models::AppError::unavailable("OpenAI returned an invalid response.")},
      {"not JSON", ScriptedAnswer::json(200, "{\"id\":"), false,
       models::AppError::unavailable("OpenAI returned an invalid response.")},
      {"empty from the relay", ScriptedAnswer::json(200, ""), true,
       models::AppError::unavailable("OpenAI returned an invalid response.")},
      // An answer that broke off is a passing failure, unlike one that arrived unusable.
      {"cut off", cut, false, models::AppError::unreachable("OpenAI response was interrupted.")},
      {"cut off from the relay", cut, true,
       models::AppError::unreachable(
           "The answer from Tarvik was interrupted. Make sure this Mac is online, then retry.")},
  };
  FakeModelService fake;
  for (auto& c : cases) {
    // Both paths get the answer, so the case's mode alone decides which one is asked.
    fake.script("/v1/responses", c.answer);
    fake.script("/api/v1/responses", c.answer);
    auto client = c.hosted ? hosted(fake, ledger) : direct(fake, ledger);
    LedgerView since(ledger);
    auto result = client.post("/responses", request_body());
    if (!c.error) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message;
      // Parsing removes the two quotes, which leaves the limit less 2.
      EXPECT_EQ(result->get_ref<const std::string&>().size(), provider::kAnswerLimit - 2);
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
    // Holds for refused answers too: once a request went out it is metered, whether or not its
    // answer was usable.
    EXPECT_EQ(since.added(), 1u) << c.name;
  }
}

// Each failure is tried in both modes. The code is unreachable throughout, and the text tells
// apart no connection, no answer in time, and an answer that began but did not finish.
TEST(ModelClient, UnansweredRequestsAndTimeOutsAreWordedForEachMode) {
  // Outlives the inner scope, which destroys its service and leaves a port number where the cases
  // expect nobody to listen.
  uint16_t closed_port;
  {
    FakeModelService gone;
    closed_port = gone.port();
  }
  FakeModelService fake;
  ScriptedAnswer slow_head = ScriptedAnswer::json(200, std::string(kOk));
  // The pause comes before the status line and headers, so the client has received nothing when
  // its time runs out.
  slow_head.before_head = 3s;
  ScriptedAnswer slow_body = ScriptedAnswer::json(200, std::string(kOk));
  // Joined, the pieces are valid JSON, {"id":"resp_1"}, so nothing but the pause between them can
  // make this answer fail.
  slow_body.pieces = {"{\"id\":", "\"resp_1\"}"};
  slow_body.between_pieces = 3s;
  // Both limits lie well under the 3 s pauses, so the client gives up long before the service
  // would go on.
  const provider::TimeLimits quick{1000ms, 400ms};
  TestLedger ledger;

  struct Case {
    std::string name;
    bool hosted;
    // When false, the client is pointed at the closed port and the scripted answer plays no part.
    bool reachable;
    ScriptedAnswer answer;
    std::string text;
  } cases[] = {
      {"direct, nobody listening", false, false, slow_head,
       "Could not reach OpenAI. Make sure this Mac is online, then retry."},
      {"direct, slow answer", false, true, slow_head, "The OpenAI request timed out. Try again."},
      {"direct, slow body", false, true, slow_body, "OpenAI response was interrupted."},
      {"relay, nobody listening", true, false, slow_head,
       "Could not reach Tarvik. Make sure this Mac is online, then retry."},
      {"relay, slow answer", true, true, slow_head, "Tarvik took too long to answer. Try again."},
      {"relay, slow body", true, true, slow_body,
       "The answer from Tarvik was interrupted. Make sure this Mac is online, then retry."},
  };
  for (auto& c : cases) {
    fake.script("/v1/responses", c.answer);
    fake.script("/api/v1/responses", c.answer);
    std::string origin =
        c.reachable ? fake.origin() : "http://127.0.0.1:" + std::to_string(closed_port);
    // Built by hand and not through the fixture's helpers, because the origin may be the closed
    // port.
    auto client =
        c.hosted ? *provider::OpenAi::hosted_relay(origin, kDeviceToken, ledger.handle())
                 : *provider::OpenAi::with_base_url("sk-test", origin + "/v1", ledger.handle());
    // The limits apply to the returned client, so the result has to be assigned back.
    client = client.with_time_limits(quick);
    auto started = std::chrono::steady_clock::now();
    auto result = client.post("/responses", request_body());
    // Two seconds is more than the limits and less than the 3 s pause, so passing means the
    // client's own limit ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), models::AppError::unreachable(c.text)) << c.name;
  }
  // The cases above replace the defaults, so they are pinned separately here.
  EXPECT_EQ(provider::TimeLimits{}.connect, 10s);
  EXPECT_EQ(provider::TimeLimits{}.total, 60s);
}

// The relay client rewrites the body before sending: the tools and the tool choice are dropped,
// the model is replaced by the relay's, and the input stays. The device token takes the place of
// an API key.
TEST(ModelClient, TheHostedClientNarrowsTheBodyAndCarriesTheDeviceToken) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/api/v1/responses", ScriptedAnswer::json(200, std::string(kOk)));
  auto client = hosted(fake, ledger);
  EXPECT_EQ(client.base_url(), fake.origin() + "/api/v1");
  LedgerView since(ledger);
  json::Sorted body{{"model", "gpt-4o"},
                    {"tools", json::Sorted::array({json::Sorted{{"type", "computer_use"}}})},
                    {"tool_choice", "auto"},
                    {"input", "Hi"}};
  ASSERT_TRUE(client.post("/responses", body));
  auto r = fake.requests().at(0);
  EXPECT_EQ(r.target, "/api/v1/responses");
  EXPECT_EQ(r.header("authorization"), "Bearer " + kDeviceToken);
  EXPECT_EQ(r.body, R"({"input":"Hi","model":"gpt-5.6-terra"})");
  // The ledger saw the model the relay uses.
  EXPECT_EQ(ledger.last().model, "gpt-5.6-terra");
  EXPECT_EQ(since.added(), 1u);
}

// One call, two routes. A hosted client makes the secret itself and sends nothing, while a direct
// client asks the service. Both are metered.
TEST(ModelClient, ClientSecretsAreTicketsWhenHostedAndRequestsWhenDirect) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/realtime/client_secrets",
              ScriptedAnswer::json(200, R"({"value":"ek_1","expires_at":1})"));
  json::Sorted body{{"session", {{"model", "gpt-realtime-2.1"}, {"type", "realtime"}}}};

  // One view spans both calls, so the count goes from 1 after the ticket to 2 after the direct
  // request.
  LedgerView since(ledger);
  auto ticket = hosted(fake, ledger).post("/realtime/client_secrets", body);
  ASSERT_TRUE(ticket) << ticket.error().message;
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_TRUE((*ticket)["value"].get<std::string>().starts_with("hosted_"));
  // Of the session that was passed in, the ticket gives back the model; the type is left out.
  EXPECT_EQ((*ticket)["session"], json::Value({{"model", "gpt-realtime-2.1"}}));
  EXPECT_EQ(since.added(), 1u);
  // The client was never tagged for voice, so the trigger follows from the path being called.
  EXPECT_EQ(ledger.last().trigger, Trigger::voice);

  auto secret = direct(fake, ledger).post("/realtime/client_secrets", body);
  ASSERT_TRUE(secret);
  EXPECT_EQ((*secret)["value"], "ek_1");
  EXPECT_EQ(fake.request_count(), 1u);
  EXPECT_EQ(since.added(), 2u);
}

// Retagging returns a new client and leaves the one it was called on as it was. The last tag wins:
// for_task followed by for_trigger(memory) gives a memory row without the job id.
TEST(ModelClient, RetaggedCopiesChangeOnlyHowCallsAreMetered) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/responses", ScriptedAnswer::json(200, std::string(kOk)));
  auto client = direct(fake, ledger);
  models::AgentTask job;
  job.id = "task-1";
  // Copied from the plain job and then given a routine id, which is what turns the trigger from
  // job to routine; the row's job is still the task's own id.
  models::AgentTask routine = job;
  routine.id = "task-2";
  routine.routine_id = "routine-1";

  struct Case {
    provider::OpenAi client;
    Trigger trigger;
    std::optional<std::string> job;
  } cases[] = {
      {client.for_task(job), Trigger::job, "task-1"},
      {client.for_task(routine), Trigger::routine, "task-2"},
      {client.for_task(job).for_trigger(Trigger::memory), Trigger::memory, std::nullopt},
      {client, Trigger::app, std::nullopt},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.client.post("/responses", request_body()));
    auto row = ledger.last();
    EXPECT_EQ(row.trigger, c.trigger);
    EXPECT_EQ(row.job, c.job);
  }
  // Every copy met the ledger the client was built with.
  EXPECT_EQ(ledger.calls(), std::size(cases));
  // Read after the copies were made and used, to show that retagging did not reach back into the
  // original.
  EXPECT_EQ(client.tap().trigger, Trigger::app);
}

// Both values are checked when the client is built, so a bad one gives an error instead of a
// client that fails on its first call.
TEST(ModelClient, BuildingAHostedClientChecksTheOriginAndTheToken) {
  const std::string bad_token = "Invalid Tarvik device token.";
  // The valid token has 47 characters: the prefix tvd_ and 43 more. The bad ones each break one
  // rule: 46 characters, 48 characters, another prefix, and a dot in the last place.
  struct Case {
    std::string origin;
    std::string token;
    std::optional<std::string> error;
  } cases[] = {
      {"https://relay.example/", kDeviceToken, std::nullopt},
      {"https://relay.example", kDeviceToken.substr(0, 46), bad_token},
      {"https://relay.example", kDeviceToken + "A", bad_token},
      {"https://relay.example", "tvx_" + kDeviceToken.substr(4), bad_token},
      {"https://relay.example", kDeviceToken.substr(0, 46) + ".", bad_token},
      {"http://relay.example", kDeviceToken,
       "The Tarvik address must be an https origin, or http on this Mac for development."},
  };
  TestLedger ledger;
  for (const auto& c : cases) {
    auto client = provider::OpenAi::hosted_relay(c.origin, c.token, ledger.handle());
    if (!c.error) {
      ASSERT_TRUE(client);
      // The origin was given with a trailing slash, which must not turn into a double slash before
      // api.
      EXPECT_EQ(client->base_url(), "https://relay.example/api/v1");
      // The notice is off unless a caller turns it on.
      EXPECT_FALSE(client->hosted()->sign_in_notice);
      EXPECT_TRUE(client->key_present());
    } else {
      ASSERT_FALSE(client) << c.token;
      EXPECT_EQ(client.error(), models::AppError::bad_request(*c.error));
    }
  }
}

TEST(ModelClient, RelayRefusalsAreMappedAndTheFirst401TellsTheAppOnce) {
  TestLedger ledger;
  FakeModelService fake;
  // Past the 16 KiB the relay's body is not read, so only the status speaks.
  std::string long_body =
      R"({"code":"device_revoked","pad":")" + std::string(cloud::kRelayErrorBodyLimit, 'p') + "\"}";
  using models::ErrorCode;
  struct Case {
    int status;
    std::string body;
    // The 402 and 401 keep their status in the caller's error, while the 400 becomes a 502.
    models::AppError expected;
  } cases[] = {
      {402, R"({"reason":"held"})",
       models::AppError(ErrorCode::unavailable,
                        "The rest of your Tarvik AI allowance is held by a live voice session. Try "
                        "again when it ends.",
                        402)},
      {400, "not json",
       models::AppError(ErrorCode::invalid,
                        "Tarvik AI couldn't accept this request. Try again, or add your own OpenAI "
                        "key in Settings > Account.",
                        502)},
      {401, long_body,
       models::AppError(
           ErrorCode::unavailable,
           "Tarvik didn't accept this Mac's sign-in. Sign in again in Settings > Account.", 401)},
      {401, R"({"code":"device_revoked"})",
       models::AppError(ErrorCode::unavailable,
                        "This Mac was signed out of Tarvik. Sign in again in Settings > Account, "
                        "or add your own OpenAI key in Settings > Account.",
                        401)},
  };
  auto client = hosted(fake, ledger, true);
  // The calls go through this copy and the flag is read from the client it came from, so the two
  // have to share one hosted state.
  auto copy = client.for_trigger(Trigger::helper);
  // Captured around the whole loop: two of the cases are 401s, and a second notice would show up
  // as a second line.
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    fake.script("/api/v1/responses", ScriptedAnswer::json(c.status, c.body));
    auto result = copy.post("/responses", request_body());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected) << c.status;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "{\"state\":\"revoked\",\"type\":\"hosted-sign-in\"}\n");
  EXPECT_TRUE(client.hosted()->revoked_notice->load());

  // A client with the switch off sets the flag but says nothing, now or later.
  auto quiet = hosted(fake, ledger, false);
  fake.script("/api/v1/responses", ScriptedAnswer::json(401, "{}"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(quiet.post("/responses", request_body()));
  // Turned on only after the first 401 has set the flag, so the next 401 is no longer the first
  // and prints nothing.
  quiet.hosted_state()->sign_in_notice = true;
  EXPECT_FALSE(quiet.post("/responses", request_body()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(quiet.hosted()->revoked_notice->load());
}

// A call cancelled after it was sent may still have cost something, so it is recorded as failed
// and not left out.
TEST(ModelClient, AnAbandonedCallLeavesAnEstimatedRow) {
  TestLedger ledger;
  FakeModelService fake;
  ScriptedAnswer slow = ScriptedAnswer::json(200, std::string(kOk));
  // Far longer than the test needs, so the answer cannot arrive before the cancellation.
  slow.before_head = 20s;
  fake.script("/v1/responses", slow);
  std::stop_source cancel;
  std::thread raiser([&] {
    // Waits until the service has the request; stopping earlier could end the call before anything
    // was sent.
    fake.wait_for_requests(1);
    cancel.request_stop();
  });
  LedgerView since(ledger);
  auto result = direct(fake, ledger).post("/responses", request_body(), cancel.get_token());
  // Joined before the first ASSERT, because a failed ASSERT returns from the test and destroying a
  // thread that is still joinable ends the program.
  raiser.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), models::AppError::cancelled());
  ASSERT_EQ(since.added(), 1u);
  auto row = ledger.last();
  EXPECT_FALSE(row.ok);
  // No usage came back, so the tokens are worked out from size instead of being read from an
  // answer.
  EXPECT_EQ(row.basis, receipt::TokenBasis::size);
}

// Streamed answers, as the agent loop reads them.
std::string event(std::string_view data) {
  // The blank line is what ends a server-sent event, so both newlines are part of it.
  return "data: " + std::string(data) + "\n\n";
}

// Other tests pick events by index: 0 opens the response, 1 and 2 carry the text, 3 completes it.
// Keep that order when adding one.
const std::vector<std::string> kStream = {
    event(R"({"type":"response.created","sequence_number":1,"response":{"id":"resp_9"}})"),
    event(
        R"({"type":"response.output_text.delta","sequence_number":2,"output_index":0,"content_index":0,"item_id":"m","delta":"Hel"})"),
    event(
        R"({"type":"response.output_text.delta","sequence_number":3,"output_index":0,"content_index":0,"item_id":"m","delta":"lo"})"),
    event(
        R"({"type":"response.completed","sequence_number":4,"response":{"id":"resp_9","status":"completed","output":[],"usage":{"input_tokens":2,"output_tokens":2}}})"),
};

TEST(ModelClient, AStreamedAnswerArrivesAsUpdatesAndEndsInTheFinalResponse) {
  TestLedger ledger;
  FakeModelService fake;
  // Split inside events, as a network would; nothing after the completion is needed.
  std::string all;
  for (const auto& e : kStream) all += e;
  std::vector<std::string> pieces;
  // The pieces ignore event borders, so the client has to join them before it can find an event's
  // end; substr shortens the last piece to what is left.
  for (size_t at = 0; at < all.size(); at += 37) pieces.push_back(all.substr(at, 37));
  auto answer = ScriptedAnswer::events(pieces);
  answer.between_pieces = 5ms;
  fake.script("/v1/responses", answer);

  std::vector<std::string> texts;
  LedgerView since(ledger);
  auto result = direct(fake, ledger)
                    .stream_responses(request_body(), [&](const provider::ResponseStreamUpdate& u) {
                      texts.push_back(u.text);
                    });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["id"], "resp_9");
  // An update carries the whole text so far and not just the new part: "Hel", then "Hello". The
  // opening and completing events cause no update.
  EXPECT_EQ(texts, (std::vector<std::string>{"Hel", "Hello"}));
  ASSERT_EQ(since.added(), 1u);
  EXPECT_TRUE(ledger.last().ok);
  auto r = fake.requests().at(0);
  EXPECT_EQ(r.target, "/v1/responses");
  // The caller's body has no stream field; the client adds it.
  EXPECT_EQ(r.body, R"({"input":"Hello","model":"gpt-6-luna","stream":true})");
  EXPECT_EQ(r.header("authorization"), "Bearer sk-test-key");
}

// Tries content types, statuses and broken streams. A plain JSON answer to a streamed request is
// accepted. The content type is trimmed and cut at its parameter, but its letter case has to
// match.
TEST(ModelClient, StreamedRequestsRefuseWhatTheyCannotUse) {
  TestLedger ledger;
  FakeModelService fake;
  ScriptedAnswer slow = ScriptedAnswer::events(kStream);
  // The gap between events is longer than the limits set below, so time runs out in the middle of
  // the stream.
  slow.between_pieces = 2s;
  // Holds the opening event and the first piece of text. The connection ends normally, so the
  // missing completion is the only fault.
  ScriptedAnswer unfinished = ScriptedAnswer::events({kStream[0], kStream[1]});
  ScriptedAnswer broken = ScriptedAnswer::events({kStream[0], event("{\"type\":7}")});
  std::string whole;
  for (const auto& e : kStream) whole += e;
  const models::AppError unsupported =
      models::AppError::unavailable("OpenAI returned an unsupported response stream.");
  struct Case {
    std::string name;
    bool hosted;
    ScriptedAnswer answer;
    std::optional<models::AppError> error;
    bool notice_flag = false;
  } cases[] = {
      {"plain JSON", false, ScriptedAnswer::json(200, std::string(kOk)), std::nullopt},
      {"other content type", false, ScriptedAnswer::text(200, "text/plain", "hi"), unsupported},
      {"stream type trimmed before its parameter", false,
       ScriptedAnswer::text(200, " text/event-stream ;charset=utf-8", whole), std::nullopt},
      {"stream type in other letter case", false,
       ScriptedAnswer::text(200, "Text/Event-Stream", whole), unsupported},
      {"JSON type in other letter case", false,
       ScriptedAnswer::text(200, "Application/JSON", std::string(kOk)), unsupported},
      {"direct error status", false, ScriptedAnswer::json(429, "{}"),
       models::AppError(
           models::ErrorCode::rate_limited,
           "OpenAI rate or billing limit reached. Check the project's quota and try again later.",
           502)},
      {"relay error status", true, ScriptedAnswer::json(401, R"({"code":"device_revoked"})"),
       models::AppError(models::ErrorCode::unavailable,
                        "This Mac was signed out of Tarvik. Sign in again in Settings > "
                        "Account, or add your own OpenAI key in Settings > Account.",
                        401)},
      {"slower than the total time-out", false, slow,
       models::AppError::unreachable("OpenAI response was interrupted.")},
      {"ended before completion", false, unfinished,
       models::AppError::unavailable(
           "OpenAI response stream ended before completion. No pending tool calls were run.")},
      {"malformed event", false, broken,
       models::AppError::unavailable("OpenAI returned an untyped stream event.")},
  };
  for (auto& c : cases) {
    fake.script("/v1/responses", c.answer);
    fake.script("/api/v1/responses", c.answer);
    // The relay clients have the notice switched on, so silence on stdout comes from the streamed
    // path and not from the switch.
    auto client = (c.hosted ? hosted(fake, ledger, true) : direct(fake, ledger))
                      .with_time_limits({1000ms, 500ms});
    testing::internal::CaptureStdout();
    LedgerView since(ledger);
    auto result = client.stream_responses(request_body(), {});
    // The relay's refusals of streamed requests are mapped without the notice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    if (c.hosted) {
      // The same 401 sets this flag when it answers a post, but not when it answers a streamed
      // request.
      EXPECT_FALSE(client.hosted()->revoked_notice->load());
    }
    EXPECT_EQ(since.added(), 1u) << c.name;
    if (!c.error) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().message;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
  }
}

// The gate comes before both sending and metering, so a refused call leaves neither a request nor
// a row.
TEST(ModelClient, TheBudgetGateRefusesBeforeAnythingIsSent) {
  TestLedger ledger;
  FakeModelService fake;
  // With a good answer waiting, the gate is the only thing that can make the call fail.
  fake.script("/v1/responses", ScriptedAnswer::json(200, std::string(kOk)));
  // Spend past a one-dollar budget that pauses calls.
  ledger.pause_spending();

  LedgerView since(ledger);
  auto result = direct(fake, ledger).post("/responses", request_body());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 402);
  EXPECT_TRUE(result.error().message.starts_with("Cloud AI is paused: this month's"));
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(since.added(), 0u);
}

}  // namespace
