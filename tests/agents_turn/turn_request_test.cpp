/*
 * Checks the two halves of one model request: turn_request_body, which builds the JSON, and
 * send_turn_request, which sends it and reads the streamed reply. Small helpers write the
 * server-sent events by hand, and the fake service plays them back in the pieces given. While a
 * stream runs, the hooks receive the live text and can end the request through a Cancellation or a
 * failed save. The state then tells what had arrived, and the ledger whether the call was booked.
 */
#include "agents/turn/turn_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/turn/turn_input.hpp"
#include "support/model_client_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using models::TaskMode;
using models::json::Sorted;

// The room starts at 16,000 tokens for gpt-6 models and 4,000 for the others. Deep doubles it and
// a retry doubles it again, so gpt-6-sol in Deep on a retry gets 16,000 x 2 x 2 = 64,000. Deep
// also raises the effort from low to medium. A bare gpt-6 counts as gpt-6, while gpt- without a
// number falls to the smaller size.
TEST(TurnRequestBody, SizesTheOutputAndAsksForReasoningOnlyFromGpt6) {
  struct Case {
    std::string model;
    TaskMode mode;
    bool retried;
    uint64_t tokens;
    std::optional<std::string> effort;  // none: no reasoning and no include
  } cases[] = {
      {"gpt-6-luna", TaskMode::Agent, false, 16'000, "low"},
      {"gpt-6-sol", TaskMode::Deep, false, 32'000, "medium"},
      {"gpt-6-luna", TaskMode::Chat, true, 32'000, "low"},
      {"gpt-6-sol", TaskMode::Deep, true, 64'000, "medium"},
      {"gpt-5.6-terra", TaskMode::Auto, false, 4'000, std::nullopt},
      {"gpt-5.6-terra", TaskMode::Deep, false, 8'000, std::nullopt},
      {"gpt-6", TaskMode::Agent, false, 16'000, "low"},
      {"gpt-", TaskMode::Agent, false, 4'000, std::nullopt},
  };
  for (const auto& c : cases) {
    agents::TurnBody body{c.model, c.mode, {}, {}, "rules", c.retried};
    auto request = agents::turn_request_body(body);
    EXPECT_EQ(request["max_output_tokens"], c.tokens) << c.model;
    if (c.effort) {
      EXPECT_EQ(request["reasoning"], (Sorted{{"effort", *c.effort}, {"summary", "auto"}}));
      EXPECT_EQ(request["include"], Sorted::array({"reasoning.encrypted_content"}));
    } else {
      EXPECT_FALSE(request.contains("reasoning")) << c.model;
      EXPECT_FALSE(request.contains("include")) << c.model;
    }
  }
}

// Compares the written text, since a comparison of parsed objects would not show the order. The
// order holds at depth too: role is given before content below but written after it.
TEST(TurnRequestBody, IsWrittenWithItsKeysInAscendingOrder) {
  agents::TurnBody body{"gpt-6-luna",
                        TaskMode::Agent,
                        {Sorted{{"role", "user"}, {"content", {agents::text_part("hi")}}}},
                        {Sorted{{"type", "function"}, {"name", "ask_question"}}},
                        "rules"};
  EXPECT_EQ(models::json::dump(agents::turn_request_body(body)),
            R"({"include":["reasoning.encrypted_content"],"input":[{"content":[{"text":"hi",)"
            R"("type":"input_text"}],"role":"user"}],"instructions":"rules",)"
            R"("max_output_tokens":16000,"model":"gpt-6-luna","parallel_tool_calls":false,)"
            R"("reasoning":{"effort":"low","summary":"auto"},"store":false,)"
            R"("tools":[{"name":"ask_question","type":"function"}]})");
  // Empty lists must still be sent as [], neither left out nor null.
  body.input.clear();
  body.tools.clear();
  auto empty = agents::turn_request_body(body);
  EXPECT_EQ(empty["input"], Sorted::array());
  EXPECT_EQ(empty["tools"], Sorted::array());
}

// One server-sent event: the data line, then the blank line that closes it.
std::string event(std::string_view data) {
  return "data: " + std::string(data) + "\n\n";
}

// The text is pasted in without escaping, so it must hold no quotes or backslashes. The same goes
// for summary_delta.
std::string delta(int seq, std::string_view text) {
  return event(R"({"type":"response.output_text.delta","sequence_number":)" + std::to_string(seq) +
               R"(,"output_index":0,"content_index":0,"item_id":"m","delta":")" +
               std::string(text) + "\"}");
}

std::string summary_delta(int seq, std::string_view text) {
  return event(R"({"type":"response.reasoning_summary_text.delta","sequence_number":)" +
               std::to_string(seq) +
               R"(,"output_index":0,"summary_index":0,"item_id":"r","delta":")" +
               std::string(text) + "\"}");
}

// Opens the streams below with sequence number 1, which is why their next event starts at 2.
const std::string kCreated =
    event(R"({"type":"response.created","sequence_number":1,"response":{"id":"resp_7"}})");

// The output list is empty, so live text can come only from the deltas before it.
std::string completed(int seq) {
  return event(R"({"type":"response.completed","sequence_number":)" + std::to_string(seq) +
               R"(,"response":{"id":"resp_7","status":"completed","output":[],)"
               R"("usage":{"input_tokens":2,"output_tokens":2}}})");
}

// The ledger books the call under this id, which the first streaming test reads back as the row's
// job.
models::AgentTask task() {
  models::AgentTask t;
  t.id = "task-1";
  return t;
}

// The model is no gpt-6, so the body has 4,000 tokens and no reasoning or include.
Sorted body() {
  return agents::turn_request_body({"gpt-5.6-terra", TaskMode::Agent, {}, {}, "rules"});
}

// The live writes a request made.
struct LiveWrites {
  std::vector<std::pair<std::string, std::string>> writes;
  // The hook keeps a pointer to this object, which must therefore stay in place until the request
  // has ended.
  agents::TurnRequestHooks hooks(const agents::Cancellation* cancellation = nullptr) {
    agents::TurnRequestHooks h;
    h.cancellation = cancellation;
    h.set_live_response = [this](const std::string& text, const std::string& summary) {
      writes.emplace_back(text, summary);
      return models::Status{};
    };
    return h;
  }
};

// The summary comes first and takes the one write, so the live text in it is still empty. Hello is
// never written live: the end of the stream does not force out a last update.
TEST(TurnRequest, StreamsTheLiveAnswerAndEndsInTheCompletedResponse) {
  TestLedger ledger;
  FakeModelService fake;
  // Everything in one piece: three updates within 300 ms write the first one only.
  fake.script("/v1/responses",
              ScriptedAnswer::events({kCreated + summary_delta(2, "Think") + delta(3, "Hel") +
                                      delta(4, "lo") + completed(5)}));
  LiveWrites live;
  agents::TurnRequestState state;
  LedgerView since(ledger);
  auto result =
      agents::send_turn_request(direct(fake, ledger), task(), body(), live.hooks(), state);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["id"], "resp_7");
  EXPECT_TRUE(state.delivered);
  EXPECT_EQ(state.last_summary, "Think");
  ASSERT_EQ(live.writes.size(), 1u);
  EXPECT_EQ(live.writes[0], (std::pair<std::string, std::string>{"", "Think"}));

  ASSERT_EQ(since.added(), 1u);
  auto row = ledger.last();
  EXPECT_TRUE(row.ok);
  EXPECT_EQ(row.job, "task-1");
  auto sent = fake.requests().at(0);
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-test-key");
  // The body is the one from body() plus stream, which send_turn_request adds in its place in the
  // key order.
  EXPECT_EQ(sent.body, R"({"input":[],"instructions":"rules","max_output_tokens":4000,)"
                       R"("model":"gpt-5.6-terra","parallel_tool_calls":false,"store":false,)"
                       R"("stream":true,"tools":[]})");
}

// Only the media type itself decides. If the charset counted, the reply would be refused as an
// unsupported stream, like text/plain in the failure cases.
TEST(TurnRequest, AStreamWithACharsetParameterIsReadAsAStream) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/responses", ScriptedAnswer::text(200, "text/event-stream; charset=utf-8",
                                                    kCreated + delta(2, "Hi") + completed(3)));
  LiveWrites live;
  agents::TurnRequestState state;
  auto result =
      agents::send_turn_request(direct(fake, ledger), task(), body(), live.hooks(), state);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(live.writes.size(), 1u);
}

TEST(TurnRequest, SpacesLiveWritesBy300MillisecondsOnTheMonotonicClock) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/responses",
              ScriptedAnswer::events({kCreated + delta(2, "a") + delta(3, "b") + delta(4, "c") +
                                      delta(5, "d") + completed(6)}));
  LiveWrites live;
  auto hooks = live.hooks();
  // Each reading is 100 ms after the one before; the first is the start of the request.
  auto clock = std::chrono::steady_clock::time_point{};
  // Steps the clock first and then returns it. After a is written, b and c come 100 and 200 ms
  // later and are held back. At exactly 300 ms d may write again, and it carries the whole text so
  // far, abcd.
  hooks.now = [&clock] { return clock += 100ms; };
  agents::TurnRequestState state;
  auto result = agents::send_turn_request(direct(fake, ledger), task(), body(), hooks, state);
  ASSERT_TRUE(result) << result.error().message;
  std::vector<std::string> texts;
  for (const auto& w : live.writes) texts.push_back(w.first);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "abcd"}));
}

TEST(TurnRequest, EndsOnTheStreamsOwnFailures) {
  TestLedger ledger;
  FakeModelService fake;
  ScriptedAnswer cut = ScriptedAnswer::events({kCreated + delta(2, "Hel")});
  // Makes the connection break, where the first case ends in good order but without the completed
  // event. The two give different errors.
  cut.cut_off = true;
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    models::AppError error;
  } cases[] = {
      {"ended before completion", ScriptedAnswer::events({kCreated, delta(2, "Hel")}),
       models::AppError::unavailable("OpenAI response stream ended before completion. No "
                                     "pending tool calls were run.")},
      {"cut off", cut, models::AppError::unreachable("OpenAI response was interrupted.")},
      {"error event",
       ScriptedAnswer::events(
           {kCreated, event(R"({"type":"error","sequence_number":2,"message":"boom"})")}),
       models::AppError::unavailable("OpenAI stopped before completing the response. Try again.")},
      {"not 2xx", ScriptedAnswer::json(500, "{}"),
       models::AppError::upstream("OpenAI returned an upstream error. Try again later.")},
      {"another media type", ScriptedAnswer::text(200, "text/plain", kCreated),
       models::AppError::unavailable("OpenAI returned an unsupported response stream.")},
  };
  // Each of these failures still books one row, even when no stream ever began. The ledger is
  // shared by the cases, so each counts from its own view.
  for (auto& c : cases) {
    fake.script("/v1/responses", c.answer);
    LiveWrites live;
    agents::TurnRequestState state;
    LedgerView since(ledger);
    auto result =
        agents::send_turn_request(direct(fake, ledger), task(), body(), live.hooks(), state);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(since.added(), 1u) << c.name;
  }
}

// Blanks and a tab count as no key. The check comes before the booking and the sending, so neither
// a row nor a request is left behind.
TEST(TurnRequest, ABlankKeyIsRefusedInTheTasksWordsBeforeAnythingIsBooked) {
  TestLedger ledger;
  FakeModelService fake;
  LiveWrites live;
  agents::TurnRequestState state;
  LedgerView since(ledger);
  auto result =
      agents::send_turn_request(direct(fake, ledger, "  \t"), task(), body(), live.hooks(), state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), models::AppError::unavailable(agents::kNoApiKey));
  EXPECT_EQ(since.added(), 0u);
  EXPECT_EQ(fake.request_count(), 0u);
}

// The stop comes from inside the live write, while the request is still reading. The error tells
// the two apart: a cancel gives cancelled, yielded control gives taken_over.
TEST(TurnRequest, ACancelOrATakeOverDuringTheStreamEndsIt) {
  struct Case {
    std::string name;
    bool take_over;
    models::AppError error;
  } cases[] = {
      {"cancel", false, models::AppError::cancelled()},
      {"take-over", true, models::AppError::taken_over("You took over.")},
  };
  for (const auto& c : cases) {
    TestLedger ledger;
    FakeModelService fake;
    // The first update arrives alone; the rest waits until the first was seen.
    fake.script("/v1/responses", ScriptedAnswer::events(
                                     {kCreated + delta(2, "Hel"), delta(3, "lo") + completed(4)}));
    agents::Cancellation cancellation;
    agents::TurnRequestHooks hooks;
    hooks.cancellation = &cancellation;
    int writes = 0;
    hooks.set_live_response = [&](const std::string&, const std::string&) {
      ++writes;
      if (c.take_over) {
        cancellation.yield_control("mouse");
      } else {
        cancellation.cancel();
      }
      // Reports success, so the request can end only because of the cancellation and not because
      // of a failed save.
      return models::Status{};
    };
    agents::TurnRequestState state;
    LedgerView since(ledger);
    auto result = agents::send_turn_request(direct(fake, ledger), task(), body(), hooks, state);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_TRUE(state.delivered) << c.name;
    EXPECT_EQ(writes, 1) << c.name;
    // The call is booked even though it was cut short.
    EXPECT_EQ(since.added(), 1u) << c.name;
  }
}

// The hook's own error comes back unchanged, although the rest of the stream would have completed
// the response.
TEST(TurnRequest, AFailedLiveSaveEndsTheRequestWithItsError) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/v1/responses",
              ScriptedAnswer::events({kCreated + delta(2, "Hel"), delta(3, "lo") + completed(4)}));
  agents::TurnRequestHooks hooks;
  hooks.set_live_response = [](const std::string&, const std::string&) -> models::Status {
    return std::unexpected(models::AppError::unavailable("Could not save."));
  };
  agents::TurnRequestState state;
  auto result = agents::send_turn_request(direct(fake, ledger), task(), body(), hooks, state);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), models::AppError::unavailable("Could not save."));
}

// The same refusal is met twice, but only the first prints the line. What remembers it outlasts a
// single request, so the test needs a process in which the sign-out has not been announced before.
TEST(TurnRequest, TheRelaysSignOutIsAnnouncedOncePerProcess) {
  TestLedger ledger;
  FakeModelService fake;
  fake.script("/api/v1/responses",
              ScriptedAnswer::json(401, R"({"error":{"code":"device_revoked"}})"));
  auto client = hosted(fake, ledger, true);
  std::vector<std::string> outputs;
  for (int i = 0; i < 2; ++i) {
    agents::TurnRequestState state;
    testing::internal::CaptureStdout();
    auto result = agents::send_turn_request(client, task(), body(), {}, state);
    // Taken before the assertions, because a failed ASSERT leaves the test at once and stdout
    // would stay captured.
    outputs.push_back(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().status, 401);
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{
                         "{\"state\":\"revoked\",\"type\":\"hosted-sign-in\"}\n", ""}));
}

}  // namespace
