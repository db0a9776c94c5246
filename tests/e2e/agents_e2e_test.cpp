// Agent tasks through the real runtime in hosted mode: the fake relay streams the model's replies
// as server-sent events. A chat task shows its answer while it streams and completes; a tool call
// is answered and its output goes back in the next request; a question waits for the answer; a
// cancel, a follow-up and a retry of the same words; three runs at most; and a restart, after
// which a job that was cut off asks whether to resume.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "models/json.hpp"
#include "support/agent_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
namespace json = models::json;

const std::string kDeviceToken = "tvd_" + std::string(40, 'A') + "-7_";

std::string delta(int seq, const std::string& text) {
  return sse_event({{"type", "response.output_text.delta"},
                    {"sequence_number", seq},
                    {"output_index", 0},
                    {"content_index", 0},
                    {"item_id", "msg_1"},
                    {"delta", text}});
}

std::string completed(int seq, json::Sorted output) {
  return completed_event(std::move(output), {.id = "resp_" + std::to_string(seq), .sequence = seq});
}

// A reply that streams `text` in two pieces, `gap` apart, and completes with it.
ScriptedAnswer text_reply(const std::string& first, const std::string& rest,
                          std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
  auto answer = ScriptedAnswer::events(
      {delta(1, first),
       delta(2, rest) + completed(3, json::Sorted::array({message_item(first + rest)}))});
  answer.between_pieces = gap;
  return answer;
}

ScriptedAnswer call_reply(const json::Sorted& item) {
  return ScriptedAnswer::events({completed(1, json::Sorted::array({item}))});
}

// A reply that does not begin before `wait`: a run that stays busy until it is stopped.
ScriptedAnswer slow_reply(std::chrono::milliseconds wait) {
  auto answer = text_reply("late", " answer");
  answer.before_head = wait;
  return answer;
}

struct AgentsRuntime : TaskRuntime {
  AgentsRuntime() : TaskRuntime(kDeviceToken) {}
  std::string start_task(const std::string& prompt, const std::string& mode = "chat") {
    return TaskRuntime::start_task(prompt, mode);
  }
};

TEST(AgentsE2e, AChatTaskStreamsItsAnswerAndCompletes) {
  AgentsRuntime a;
  // The second piece waits until the test has seen the first one as the live answer.
  a.relay.script(kRelayResponses, text_reply("Hello", " there.", std::chrono::milliseconds(1500)));
  a.start();
  ASSERT_NE(a.rt->port, 0);
  const std::string id = a.start_task("Say hello");
  ASSERT_FALSE(id.empty());

  auto live = a.wait_for(id, [](const json::Sorted& t) {
    return t.contains("liveResponse") && t["liveResponse"].value("text", "") == "Hello";
  });
  EXPECT_EQ(live["status"], "running");
  auto done = a.wait_status(id, "completed");
  EXPECT_EQ(done["result"], "Hello there.");
  EXPECT_FALSE(done.contains("liveResponse"));
  auto events = event_texts(done);
  EXPECT_EQ(events.back(), "Task completed.");
  auto list = body_of(a.call("GET", "/agents"));
  ASSERT_EQ(list["agents"].size(), 1u);
  EXPECT_EQ(list["agents"][0]["id"], id);
}

TEST(AgentsE2e, AToolCallIsAnsweredAndItsOutputGoesBackToTheModel) {
  AgentsRuntime a;
  a.relay.script(kRelayResponses,
                 {call_reply(call_item("web_read", "call_w1", {{"url", "http://10.1.2.3/"}})),
                  text_reply("Read ", "it.")});
  a.start();
  const std::string id = a.start_task("Read the page");
  auto done = a.wait_status(id, "completed");
  EXPECT_EQ(done["result"], "Read it.");
  auto bodies = a.request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The second request carries the call and its output after the first request's input.
  const auto& input = bodies[1]["input"];
  ASSERT_GE(input.size(), 2u);
  const auto& call = input[input.size() - 2];
  const auto& output = input[input.size() - 1];
  EXPECT_EQ(call["type"], "function_call");
  EXPECT_EQ(call["call_id"], "call_w1");
  EXPECT_EQ(output["type"], "function_call_output");
  EXPECT_EQ(output["call_id"], "call_w1");
  auto told = json::Sorted::parse(output.value("output", ""), nullptr, false);
  EXPECT_EQ(told["ok"], false) << output;
  // The runtime's reader refuses a private address before it looks anything up.
  EXPECT_EQ(told["error"], "Only public web pages can be read; that is a local or private address.")
      << output;
}

TEST(AgentsE2e, AQuestionWaitsForItsAnswerWhichContinuesTheTask) {
  AgentsRuntime a;
  a.relay.script(
      kRelayResponses,
      {call_reply(call_item(
           "ask_question", "call_q1",
           {{"prompt", "Which city?"},
            {"options", json::Sorted::array({json::Sorted{{"id", "p"}, {"label", "Paris"}}})}})),
       text_reply("Paris ", "it is.")});
  a.start();
  const std::string id = a.start_task("Plan a trip");
  auto waiting = a.wait_status(id, "waiting");
  ASSERT_TRUE(waiting.contains("pendingQuestion")) << json::dump(waiting);
  EXPECT_EQ(waiting["pendingQuestion"]["prompt"], "Which city?");
  EXPECT_EQ(event_texts(waiting).back(), "Waiting for your answer.");

  // An answer naming an old turn is refused and starts nothing.
  json::Sorted stale{{"turnId", "old-turn"},
                     {"questionId", waiting["pendingQuestion"]["id"]},
                     {"answer", "Paris"},
                     {"allowControl", false},
                     {"allowScreen", false}};
  auto refused = a.call("POST", "/agents/" + id + "/answer", json::dump(stale));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body,
            R"({"error":"This question changed or was closed. The answer was not applied."})");

  json::Sorted answer = stale;
  answer["turnId"] = waiting["turnId"];
  auto accepted = a.call("POST", "/agents/" + id + "/answer", json::dump(answer));
  ASSERT_EQ(accepted.status, 202) << accepted.body;
  EXPECT_EQ(body_of(accepted)["status"], "queued");
  auto done = a.wait_status(id, "completed");
  EXPECT_EQ(done["result"], "Paris it is.");
  EXPECT_NE(done["turnId"], waiting["turnId"]);
}

TEST(AgentsE2e, CancelFollowUpAndARetryOfTheSameWords) {
  AgentsRuntime a;
  a.relay.script(kRelayResponses,
                 {slow_reply(std::chrono::seconds(60)), text_reply("Done", " again.")});
  a.start();
  const std::string id = a.start_task("Sort the files");
  a.wait_status(id, "running");
  ASSERT_TRUE(a.relay.wait_for_requests(1));

  auto running_followup = a.call("POST", "/agents/" + id + "/followup",
                                 R"({"prompt":"more","allowControl":false,"allowScreen":false})");
  EXPECT_EQ(running_followup.status, 409);
  EXPECT_EQ(running_followup.body,
            R"({"error":"Wait for this task to finish or cancel it before sending a follow-up."})");

  auto cancelled = a.call("POST", "/agents/" + id + "/cancel", "{}");
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(body_of(cancelled)["status"], "cancelled");
  EXPECT_EQ(a.task(id)["status"], "cancelled");

  // The same words again, spaced and cased differently: a retry of the cancelled request.
  auto retried =
      a.call("POST", "/agents/" + id + "/followup",
             R"({"prompt":"  sort THE   files ","allowControl":false,"allowScreen":false})");
  ASSERT_EQ(retried.status, 202) << retried.body;
  auto queued = body_of(retried);
  auto events = event_texts(queued);
  ASSERT_GE(events.size(), 2u) << retried.body;
  EXPECT_EQ(events[0], "Trying again. Finished steps are checked, not repeated.");
  EXPECT_EQ(events[1], "Follow-up queued. Previous actions will not be replayed.");
  auto done = a.wait_status(id, "completed");
  EXPECT_EQ(done["result"], "Done again.");
}

TEST(AgentsE2e, AtMostThreeTasksRunAndARestartMarksRunningTasksInterrupted) {
  AgentsRuntime a;
  a.relay.script(kRelayResponses, slow_reply(std::chrono::seconds(60)));
  a.start();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(a.start_task("Job " + std::to_string(i)));
  for (auto& id : ids) a.wait_status(id, "running");
  auto fourth = a.call("POST", "/agents", R"({"prompt":"Job 3","mode":"chat"})");
  EXPECT_EQ(fourth.status, 429);
  EXPECT_EQ(fourth.body,
            R"({"error":"Three tasks are already active. Wait for one to finish or cancel it."})");
  EXPECT_EQ(body_of(a.call("GET", "/agents"))["agents"].size(), 3u);

  // Ending standard input interrupts the runs and saves them so.
  EXPECT_EQ(a.rt->stop(), 0);
  std::ifstream file(a.data / "tasks.json");
  const auto saved =
      json::Sorted::parse(std::string(std::istreambuf_iterator<char>(file), {}), nullptr, false);
  ASSERT_EQ(saved["tasks"].size(), 3u);
  for (const auto& t : saved["tasks"]) EXPECT_EQ(t["status"], "interrupted") << t;

  // A new runtime on the same folder asks whether to pick each cut-off job up again.
  a.start();
  ASSERT_NE(a.rt->port, 0);
  for (auto& id : ids) {
    auto t = a.task(id);
    EXPECT_EQ(t["status"], "waiting") << id;
    EXPECT_EQ(t["pendingQuestion"]["purpose"], "resume") << id;
    EXPECT_EQ(event_texts(t).back(),
              "Tarvik restarted while this job was working. It can resume when you're ready.");
  }
}

}  // namespace
