// The clean-up call against the fake model service: what is sent, what each answer becomes, and
// the one ledger row every sent call leaves.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dictation/cleanup/cleanup.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"

namespace cleanup = dictation::cleanup;
namespace json = models::json;
using namespace std::chrono_literals;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;

namespace {

// Runs cleanup::request against a fake model service and a test ledger, then checks what the
// service received, what the caller gets back and how many rows the ledger gained. The helpers
// build one fixed request body and wrap a given text in a complete service answer. A test scripts
// the fake first, notes the ledger count, makes the call and compares counts, so only the
// difference matters. The deadline and cancellation tests run on the real clock and leave wide
// margins.
provider::OpenAi client_for(const FakeModelService& fake, const TestLedger& ledger,
                            std::string key = "sk-test-key") {
  return testing_support::direct(fake, ledger, std::move(key))
      .for_trigger(receipt::Trigger::dictation);
}

json::Sorted a_body() {
  cleanup::Input input;
  input.transcript = "um hello there";
  input.level = dictation::pipeline::CleanupLevel::light;
  return cleanup::body("gpt-6-sol", input);
}

// The model's text is itself a JSON object held in a JSON string, so callers pass the inner object
// plainly and dump() does the escaping. The reasoning item ahead of the message means the text is
// not in the first output item. The 30 input tokens are what the success test expects in its
// ledger row.
std::string answer_text(const std::string& part_text) {
  json::Value a = *json::parse(
      R"({"id":"resp_1","status":"completed","output":[{"type":"reasoning","summary":[]},)"
      R"({"type":"message","role":"assistant","content":[{"type":"output_text"}]}],)"
      R"("usage":{"input_tokens":30,"output_tokens":5}})");
  a["output"][1]["content"][0]["text"] = part_text;
  return json::dump(a);
}

// An answer that comes 3 seconds after the request, well past any deadline the tests give.
void script_late_answer(FakeModelService& fake) {
  // The answer is a good one, so a test that waited for it would get "Too late." and not an error.
  ScriptedAnswer slow = ScriptedAnswer::json(200, answer_text(R"({"text":"Too late."})"));
  slow.before_head = 3s;
  fake.script("/v1/responses", slow);
}

}  // namespace

TEST(CleanupRequest, SendsTheBodyAndReturnsTheCleanedText) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/responses",
              ScriptedAnswer::json(200, answer_text(R"({"text":" Hello there. "})")));
  const uint64_t before = ledger.calls();
  auto reply = cleanup::request(4000ms, client_for(fake, ledger), a_body());
  ASSERT_TRUE(reply) << reply.error().message;
  // The spaces around the model's text are trimmed.
  EXPECT_EQ(*reply, "Hello there.");

  ASSERT_EQ(fake.request_count(), 1u);
  auto sent = fake.requests()[0];
  EXPECT_EQ(sent.target, "/v1/responses");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-test-key");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // Keys are written in alphabetical order, so the body can be compared as plain text. The
  // transcript travels as JSON inside the content string, hence the escaped quotes. Only the two
  // ends are compared, which leaves the middle of the instructions free to change.
  EXPECT_TRUE(sent.body.starts_with(
      R"({"input":[{"content":"{\"transcript\":\"um hello there\"}","role":"user"}],)"
      R"("instructions":"You tidy up dictated speech for Tarvik.)"))
      << sent.body;
  EXPECT_TRUE(sent.body.ends_with(
      R"( Style: complete, well punctuated sentences.","max_output_tokens":4096,"model":"gpt-6-sol",)"
      R"("reasoning":{"effort":"low"},"store":false,"text":{"format":{"name":"dictation_cleanup",)"
      R"("schema":{"additionalProperties":false,"properties":{"text":{"type":"string"}},)"
      R"("required":["text"],"type":"object"},"strict":true,"type":"json_schema"}}})"))
      << sent.body;
  EXPECT_EQ(ledger.calls(), before + 1);
  auto row = ledger.last();
  EXPECT_TRUE(row.ok);
  EXPECT_EQ(row.trigger, receipt::Trigger::dictation);
  EXPECT_EQ(row.model, "gpt-6-sol");
  EXPECT_EQ(row.tokens.input, 30u);
}

TEST(CleanupRequest, EveryFailureBecomesTheUnavailableWarningWithOneRow) {
  TestLedger ledger;
  // Three answers carry unusable text: words after the object, no `text` key, only spaces. Three
  // more are an incomplete response, a completed one without a message, and a body that is not
  // JSON. The last two are HTTP errors.
  std::vector<ScriptedAnswer> answers = {
      ScriptedAnswer::json(200, answer_text(R"({"text":"Hi"} and more)")),
      ScriptedAnswer::json(200, answer_text(R"({"words":"Hi"})")),
      ScriptedAnswer::json(200, answer_text(R"({"text":"   "})")),
      ScriptedAnswer::json(200, R"({"status":"incomplete","output":[]})"),
      ScriptedAnswer::json(200, R"({"status":"completed","output":[{"type":"web_search_call"}]})"),
      ScriptedAnswer::json(200, "not json"),
      ScriptedAnswer::json(500, R"({"error":{"message":"boom"}})"),
      ScriptedAnswer::json(429, R"({"error":{"message":"slow down"}})"),
  };
  for (size_t i = 0; i < answers.size(); ++i) {
    FakeModelService fake;
    fake.script("/v1/responses", answers[i]);
    const uint64_t before = ledger.calls();
    auto reply = cleanup::request(4000ms, client_for(fake, ledger), a_body());
    ASSERT_FALSE(reply) << "answer " << i << " gave " << *reply;
    EXPECT_EQ(reply.error().message, cleanup::kUnavailable) << "answer " << i;
    // One request even after the 500 and the 429: a failure is not retried.
    EXPECT_EQ(fake.request_count(), 1u) << "answer " << i;
    EXPECT_EQ(ledger.calls(), before + 1) << "answer " << i;
  }
}

TEST(CleanupRequest, AnAnswerPastTheDeadlineIsAbandonedButStillRecorded) {
  TestLedger ledger;
  FakeModelService fake;
  script_late_answer(fake);
  const uint64_t before = ledger.calls();
  auto start = std::chrono::steady_clock::now();
  auto reply = cleanup::request(200ms, client_for(fake, ledger), a_body());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), models::AppError::unavailable(cleanup::kTooSlow));
  // The wait ends at the deadline, not when the service answers.
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 1000ms);
  // The abandoned call has stopped, and left its row as a failed estimate, when the reply comes.
  ASSERT_EQ(ledger.calls(), before + 1);
  auto row = ledger.last();
  EXPECT_FALSE(row.ok);
  // The service had reported no usage when the call was dropped, so this count cannot come from
  // its answer.
  EXPECT_GT(row.tokens.input, 0u);
  EXPECT_EQ(ledger.calls(), before + 1);
}

TEST(CleanupRequest, ACallerCancellationAbandonsTheCall) {
  TestLedger ledger;
  FakeModelService fake;
  script_late_answer(fake);
  const uint64_t before = ledger.calls();
  std::stop_source cancel;
  // Waiting for the request to arrive makes the stop hit a call already sent, which is why a
  // ledger row is expected below.
  std::thread canceller([&] {
    fake.wait_for_requests(1);
    cancel.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto reply = cleanup::request(4000ms, client_for(fake, ledger), a_body(), cancel.get_token());
  // Joined before any ASSERT can return early: destroying a joinable std::thread ends the process.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, cleanup::kUnavailable);
  EXPECT_EQ(ledger.calls(), before + 1);
}

TEST(CleanupRequest, ARefusedBudgetOrAMissingKeySendsNothing) {
  TestLedger ledger;
  FakeModelService fake;
  // A good answer is ready, so a call that slipped through would succeed and fail the test.
  fake.script("/v1/responses", ScriptedAnswer::json(200, answer_text(R"({"text":"Hi"})")));

  // No key: not metered, nothing sent.
  uint64_t before = ledger.calls();
  auto no_key = cleanup::request(4000ms, client_for(fake, ledger, "  "), a_body());
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message, cleanup::kUnavailable);
  EXPECT_EQ(ledger.calls(), before);

  // Spending past a one-dollar budget that pauses calls: the gate refuses before sending.
  ledger.pause_spending();
  // Read again, so that whatever pause_spending() does to the count is not put down to the refused
  // call.
  before = ledger.calls();
  auto refused = cleanup::request(4000ms, client_for(fake, ledger), a_body());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, cleanup::kUnavailable);
  EXPECT_EQ(ledger.calls(), before);
  EXPECT_EQ(fake.request_count(), 0u);
}
