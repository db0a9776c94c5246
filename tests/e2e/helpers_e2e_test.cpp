// Helpers and the first-run introduction through the real runtime, its helper-setup and routing
// calls answered by the fake model service: skip then plan makes the fixed starter helpers with
// no model call; an interview makes a helper; an auto request is routed to a helper and runs
// with control with the helper's identity and memory; a stale edit is refused; and three stalled
// setup calls make a fourth one busy.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "models/json.hpp"
#include "support/agent_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
namespace json = models::json;

// Used both to script the fake's answers and to pick out the requests that reached them, so the
// two can't drift apart.
const std::string kResponses = "/v1/responses";

// A streamed turn reply that completes with this answer.
ScriptedAnswer turn_reply(const std::string& text) {
  return completed_reply(json::Sorted::array({message_item(text)}),
                         {.id = "resp_t", .input_tokens = 10, .output_tokens = 3});
}

// Adds to the keyed runtime what these tests share. A test scripts the model's answers first and
// then calls the API, because the runtime asks the model while it handles the call.
struct HelpersRuntime : KeyedRuntime {
  // Keeps the order of arrival, which the tests rely on when they pick a request by its index. A
  // body that isn't JSON becomes a discarded value instead of an exception.
  std::vector<json::Sorted> model_requests() const {
    std::vector<json::Sorted> out;
    for (auto& r : openai.requests())
      if (r.target == kResponses) out.push_back(json::Sorted::parse(r.body, nullptr, false));
    return out;
  }
  // Makes a helper through the API and returns it as the server describes it. This costs one model
  // request, for the welcome messages, so in the tests that use it the creation is request 0. The
  // name is put into the scripted JSON unescaped and must hold no quotes or backslashes.
  json::Sorted create_helper(const std::string& name) {
    openai.script(kResponses, plain_reply(R"({"welcomeMessages":["Hi, I am )" + name +
                                          R"(."],"starterPrompts":["Start"]})"));
    auto created = post("/helpers", {{"name", name},
                                     {"role", "Books trips"},
                                     {"description", "Books trains and hotels in the browser."}});
    EXPECT_EQ(created.status, 200) << created.body;
    return body_of(created);
  }
};

TEST(HelpersE2e, SkipThenPlanMakesTheFixedStarterHelpersWithoutAModelCall) {
  HelpersRuntime h;
  h.start();
  auto profile = body_of(h.call("GET", "/onboarding/profile"));
  EXPECT_EQ(profile["revision"], 1);
  EXPECT_EQ(profile["status"], "waiting");
  // Each change names the revision it was based on and moves the profile on by one: the skip takes
  // it from 1 to 2, and the plan from 2 to 3.
  auto skipped = h.post("/onboarding/profile/skip", {{"revision", 1}});
  ASSERT_EQ(skipped.status, 200) << skipped.body;
  auto planned = h.post("/onboarding/profile/plan", {{"revision", 2}});
  ASSERT_EQ(planned.status, 200) << planned.body;
  const json::Sorted plan = body_of(planned);
  EXPECT_EQ(plan["planStatus"], "ready");
  EXPECT_EQ(plan["revision"], 3);
  const json::Sorted helpers = body_of(h.call("GET", "/helpers"))["helpers"];
  ASSERT_EQ(helpers.size(), 2u);
  EXPECT_EQ(helpers[0]["name"], "Scout");
  EXPECT_EQ(helpers[1]["name"], "Draft");
  // The plan must list the helpers' ids in the same order as GET /helpers does.
  EXPECT_EQ(plan["helperIds"], json::Sorted::array({helpers[0]["id"], helpers[1]["id"]}));
  EXPECT_EQ(plan["whyLines"][0]["text"], "Meet Scout, your research helper.");
  // The fake counts every request here, not only those to one path, so the starter helpers can't
  // have come from a model.
  EXPECT_EQ(h.openai.request_count(), 0u);
}

TEST(HelpersE2e, AnInterviewMakesAHelperThroughTheModel) {
  HelpersRuntime h;
  h.start();
  // The answers are used in turn. The first asks a question back; the second gives the helper
  // inside a Markdown code fence, which the runtime has to strip before it can read the JSON.
  h.openai.script(kResponses, {plain_reply(R"({"question":"Which trips?","helper":null})"),
                               plain_reply(R"(```json
{"question":null,"helper":{"name":"Rail","role":"Books trains","description":"Books train trips."},"welcomeMessages":["I book trains."],"starterPrompts":["Book Paris"]}
```)")});
  // Starting the interview costs no model call: the two requests counted at the end belong to the
  // two answers.
  auto started = h.post("/helpers/interviews", json::Sorted::object());
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string id = body_of(started)["id"];
  auto asked = h.post("/helpers/interviews/" + id + "/answer",
                      {{"revision", 1}, {"answer", "Book my trains"}});
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_EQ(body_of(asked)["question"], "Which trips?");
  // The first answer moved the interview from revision 1 to 2, so the second one must say 2.
  auto done = h.post("/helpers/interviews/" + id + "/answer",
                     {{"revision", 2}, {"answer", "Work trips to Paris"}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(body_of(done)["status"], "completed");
  const json::Sorted helpers = body_of(h.call("GET", "/helpers"))["helpers"];
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_EQ(helpers[0]["name"], "Rail");
  EXPECT_EQ(body_of(done)["helperId"], helpers[0]["id"]);

  const auto requests = h.model_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["model"], "gpt-6-luna");
  EXPECT_EQ(requests[0]["store"], false);
  // The interview asks for no structured output format, which is why a fenced reply has to be
  // understood; the routing request, by contrast, does carry a format.
  EXPECT_FALSE(requests[0].contains("text"));
  // The message's content is itself JSON written as a string, so it is parsed a second time.
  const json::Sorted input =
      json::Sorted::parse(requests[1]["input"][0]["content"].get<std::string>());
  // The second request carries the whole conversation so far and not just the latest answer: two
  // answers counted, four messages in all.
  EXPECT_EQ(input["answeredCount"], 2);
  EXPECT_EQ(input["messages"].size(), 4u);
  // The ledger keeps the setup calls as helper calls.
  const std::string month = h.call("GET", "/receipt/month").body;
  EXPECT_NE(month.find(R"("trigger":"helper")"), std::string::npos) << month;
}

TEST(HelpersE2e, AnAutoRequestIsRoutedToAHelperAndRunsWithControl) {
  HelpersRuntime h;
  h.start();
  const json::Sorted helper = h.create_helper("Trips");
  const std::string id = helper["id"];
  // The note is saved before the request is made, so that the helper's turn can carry it.
  auto noted = h.post("/helpers/" + id + "/memory", {{"revision", 1}, {"notes", "Aisle seats."}});
  ASSERT_EQ(noted.status, 200) << noted.body;

  // The first answer serves the routing and the second the turn. The routing answer names the
  // helper by its slug, while the task below must show its id, so the runtime has to match one to
  // the other.
  h.openai.script(
      kResponses,
      {plain_reply(R"({"mode":"agent","helperId":")" + helper["slug"].get<std::string>() +
                   R"(","newHelper":null,"welcomeMessages":[],"starterPrompts":[]})"),
       turn_reply("Booked.")});
  auto started =
      h.post("/agents",
             {{"prompt", "Book my train to Paris"}, {"allowScreen", true}, {"allowControl", true}});
  // The reply already names the mode and the helper, so the routing is finished by then, while the
  // turn may still be on its way to the model.
  ASSERT_EQ(started.status, 202) << started.body;
  const json::Sorted task = body_of(started);
  EXPECT_EQ(task["mode"], "agent");
  EXPECT_EQ(task["helperId"], id);

  ASSERT_TRUE(h.openai.wait_for_requests(3));  // the creation, the routing, the turn
  const auto requests = h.model_requests();
  // At least three and not exactly three, so that a later request would not fail the test; only
  // the first three are looked at.
  ASSERT_GE(requests.size(), 3u);
  const json::Sorted& routing = requests[1];
  EXPECT_EQ(routing["text"]["format"]["name"], "helper_route");
  const json::Sorted summary =
      json::Sorted::parse(routing["input"][0]["content"].get<std::string>());
  EXPECT_EQ(summary["allowControl"], true);
  EXPECT_EQ(summary["helpers"][0]["id"], id);

  const json::Sorted& turn = requests[2];
  // The helper's identity comes first in the input, as a developer message, ahead of the user's
  // request.
  EXPECT_EQ(turn["input"][0]["role"], "developer");
  EXPECT_TRUE(turn["input"][0]["content"].get<std::string>().starts_with(
      "You are Trips, a long-lived helper"));
  // Searched for in the whole input as text, so the test doesn't depend on which message carries
  // the memory.
  EXPECT_NE(json::dump(turn["input"]).find("Aisle seats."), std::string::npos);
  std::vector<std::string> tools;
  // Some tools may have no name, only a type; the type then stands in for it, and a tool with
  // neither adds an empty string.
  for (const auto& t : turn["tools"]) tools.push_back(t.value("name", t.value("type", "")));
  EXPECT_NE(std::find(tools.begin(), tools.end(), "desktop_click"), tools.end())
      << json::dump(turn["tools"]);
}

TEST(HelpersE2e, AStaleEditIsRefusedAndArchivedHelpersTakeNoWork) {
  HelpersRuntime h;
  h.start();
  const json::Sorted helper = h.create_helper("Trips");
  const std::string path = "/helpers/" + helper["id"].get<std::string>();
  // The same edit is sent twice. The first time revision 1 is current and becomes 2; the second
  // time it still says 1, and the server refuses it with 409.
  const json::Sorted edit = {{"revision", 1},
                             {"name", "Rail"},
                             {"role", "Books trains"},
                             {"description", "Books train trips."},
                             {"instructions", "Second class."}};
  auto saved = h.post(path + "/update", edit);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(body_of(saved)["revision"], 2);
  auto stale = h.post(path + "/update", edit);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, R"({"error":"This helper changed. Refresh before saving your edit."})");

  // Revision 2 is still accepted here, so the refused edit did not move the helper on.
  ASSERT_EQ(h.post(path + "/archive", {{"revision", 2}, {"archived", true}}).status, 200);
  // Creating the helper already used the model, so the test compares with this count instead of
  // with zero.
  const size_t before = h.openai.request_count();
  auto refused = h.post("/agents", {{"prompt", "Book"}, {"helperId", helper["id"]}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(
      refused.body,
      R"({"error":"This helper is archived. Restore it to start new work; its existing conversations remain available."})");
  EXPECT_EQ(h.openai.request_count(), before);
  // The refusal leaves no task behind either.
  EXPECT_EQ(body_of(h.call("GET", "/agents"))["agents"].size(), 0u);
}

TEST(HelpersE2e, ThreeStalledSetupCallsMakeAFourthBusy) {
  HelpersRuntime h;
  h.start();
  ScriptedAnswer slow = plain_reply(R"({"welcomeMessages":["Hi."]})");
  // Each answer is held back for three seconds, which keeps the first three calls open while the
  // fourth is made.
  slow.before_head = std::chrono::seconds(3);
  h.openai.script(kResponses, slow);
  const json::Sorted brief = {{"name", "Trips"}, {"role", "Books"}, {"description", "Books."}};
  std::vector<std::future<testing_support::HttpReply>> running;
  // The async policy starts each call on its own thread at once; a deferred one would not run
  // until its result was asked for. The threads use h and brief by reference, which is sound
  // because the futures are declared after both and wait for their threads when destroyed.
  for (int i = 0; i < 3; ++i)
    running.push_back(std::async(std::launch::async, [&] { return h.post("/helpers", brief); }));
  // Only when all three calls have reached the model are they sure to be in progress. Without this
  // wait the fourth could overtake one of them and be let in.
  ASSERT_TRUE(h.openai.wait_for_requests(3));
  auto busy = h.post("/helpers", brief);
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(busy.body, R"({"error":"Helper setup is busy. Try again shortly."})");
  for (auto& r : running) EXPECT_EQ(r.get().status, 200);
  // The fourth call was turned away before it reached the model.
  EXPECT_EQ(h.openai.request_count(), 3u);
  // All three helpers share the name "Trips", so equal names are allowed, and the stalled calls
  // still finished their work.
  EXPECT_EQ(body_of(h.call("GET", "/helpers"))["helpers"].size(), 3u);
}

}  // namespace
