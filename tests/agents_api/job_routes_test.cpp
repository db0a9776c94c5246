// The job routes over a registry whose runs wait for the test: each route's success, the
// refusals it passes on unchanged, and the hand-off routes' own checks and routing deadline.

#include <atomic>
#include <condition_variable>

#include "agents/answer_style/answer_style.hpp"
#include "agents/api/routes.hpp"
#include "agents/job/handoff_ops.hpp"
#include "agents_routes/task_fixture.hpp"

namespace agents_routes_test {
namespace {

namespace json = models::json;
using agents::api::HelperRouting;
using agents::api::RouteOptions;

json::Value body_of(const http::Response& r) {
  return json::Value::parse(r.body);
}

std::string error_body(std::string_view message) {
  return json::dump(json::Value{{"error", std::string(message)}});
}

// Opens the plain-text answer to a body of the wrong shape, which comes with 422; a well-formed
// body with unacceptable values gets 400 instead. The tests match this beginning with
// `starts_with`, so the detail after it is free to change.
constexpr std::string_view kShapeRefused =
    "Failed to deserialize the JSON body into the target type";

// Tests seed the stored tasks they need, call `make()` and then build the API, which is given
// `history`, `agents` and `helper_service` as they stand at that moment. Runs that start are held
// at `gate`, so a task can be compared before its run goes on.
class JobRoutes : public TaskFixture {
 protected:
  testing_support::RouteHarness job_api(RouteOptions options = {}) {
    return testing_support::RouteHarness(
        {.history = history, .agents = agents, .helpers = helper_service},
        agents::api::routes(std::move(options)));
  }
  // Routing that settles every request in agent mode and counts its calls.
  RouteOptions counted_routing() {
    RouteOptions options;
    // Captures the fixture, so these options must not outlive the test. The mode is set here
    // because the hand-offs that these tests route name none.
    options.routing = [this](const app::AppState&, models::StartAgent request, std::stop_token) {
      ++routings;
      request.mode = TaskMode::Agent;
      return models::Result<models::StartAgent>(std::move(request));
    };
    return options;
  }
  std::atomic<int> routings{0};
};

// Each body is acceptable by itself, with the plan, goal or switches its route asks for, so the
// unknown id is the one thing left to refuse. Otherwise a 400 or 422 could hide the 404.
TEST_F(JobRoutes, ATaskIdThatIsUnknownIs404OnEveryTaskRoute) {
  make();
  auto api = job_api();
  const std::string id = models::new_uuid();
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/agents/" + id + "/retry", R"({"allowScreen":false,"allowControl":false})"},
      {"/agents/" + id + "/brief", R"({"goal":"Sort the files"})"},
      {"/agents/" + id + "/run-to-finish", R"({"on":true})"},
      {"/agents/" + id + "/hand-off",
       R"({"followup":{"prompt":"Go on","allowControl":false,"allowScreen":false},"packet":{"plan":"Sort the files"}})"},
  };
  for (const auto& [path, body] : cases) {
    auto reply = api.post(path, body);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, error_body(agents::kTaskNotFound)) << path;
  }
}

// The body of a retry carries permissions but no prompt: the words come from the failed job
// itself, and the repeat gets a turn id of its own.
TEST_F(JobRoutes, ARetryRepeatsTheJobsRequestAsAFollowUp) {
  AgentTask failed = seed(task_in(TaskStatus::Failed, "Sort my downloads folder."));
  make();
  auto api = job_api();
  // A null turn id retries without comparing turns.
  auto retried = api.post("/agents/" + failed.id + "/retry",
                          R"({"turnId":null,"allowScreen":true,"allowControl":false})");
  ASSERT_EQ(retried.status, 202) << retried.body;
  const json::Value task = body_of(retried);
  EXPECT_EQ(task["status"], "queued");
  EXPECT_NE(task["turnId"], failed.turn_id);
  EXPECT_EQ(task["job"]["continuation"], "retry");
  EXPECT_EQ(task["allowScreen"], true);
  // Waits until the run has reached the gate; before that there may be no request to look at.
  gate.wait_started(1);
  EXPECT_EQ(gate.requests()[0].prompt, "Sort my downloads folder.");
  EXPECT_EQ(stored(failed.id).to_json(), task);
}

TEST_F(JobRoutes, RetryRefusals) {
  AgentTask completed = seed(task_in(TaskStatus::Completed));
  AgentTask cancelled = seed(task_in(TaskStatus::Cancelled));
  make();
  auto api = job_api();
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    uint16_t status;
    std::string answer;  // the whole body, or the start of a plain-text refusal
  };
  // The completed job is sent with its own current turn id, so the turn comparison passes and the
  // job's state is what refuses it. The older turn gets the same 409 but another message, which is
  // why the bodies are compared too.
  const std::vector<Case> cases{
      {"an older turn", "/agents/" + cancelled.id + "/retry",
       R"({"turnId":"older","allowScreen":false,"allowControl":false})", 409,
       error_body(agents::kNewerTurn)},
      {"a completed job", "/agents/" + completed.id + "/retry",
       R"({"turnId":")" + completed.turn_id + R"(","allowScreen":false,"allowControl":false})", 409,
       error_body(agents::kNotRetryable)},
      {"no allowScreen", "/agents/" + cancelled.id + "/retry", R"({"allowControl":false})", 422,
       std::string(kShapeRefused)},
      {"an unknown member", "/agents/" + cancelled.id + "/retry",
       R"({"allowScreen":false,"allowControl":false,"mode":"agent"})", 422,
       std::string(kShapeRefused)},
  };
  for (const auto& c : cases) {
    auto reply = api.post(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << c.name << ": " << reply.body;
  }
  EXPECT_EQ(gate.started(), 0u);
  EXPECT_EQ(stored(cancelled.id), cancelled);
}

TEST_F(JobRoutes, ABriefEditReplacesWhatItNamesOnAFinishedJob) {
  AgentTask done = task_in(TaskStatus::Completed);
  done.job.brief.goal = "Sort downloads";
  done.job.brief.rules = {"Keep the PDFs", "Never delete"};
  done.job.brief.tone = "short";
  seed(done);
  make();
  auto api = job_api();
  const std::string path = "/agents/" + done.id + "/brief";

  // Nothing named: the brief stays, the task is still touched and saved.
  auto same = api.post(path, R"({"goal":null})");
  ASSERT_EQ(same.status, 200) << same.body;
  // A null goal is read as no goal named, not as a wish to clear it.
  EXPECT_EQ(body_of(same)["job"]["brief"], done.job.brief.to_json());
  EXPECT_EQ(body_of(same)["revision"], done.revision + 1);
  EXPECT_EQ(stored(done.id).revision, done.revision + 1);

  auto changed = api.post(path, R"({"goal":"Sort the   desktop","rules":["Ask first"]})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  const json::Value brief = body_of(changed)["job"]["brief"];
  EXPECT_EQ(brief["goal"], "Sort the desktop");
  // The list is replaced as a whole and not merged: two rules become the one that was sent. The
  // tone was not named and stays.
  EXPECT_EQ(brief["rules"], json::Value::array({"Ask first"}));
  EXPECT_EQ(brief["tone"], "short");

  // An empty list is different from a missing one: it clears the rules. The reply then omits the
  // member altogether, while the goal from the edit before remains.
  auto cleared = api.post(path, R"({"rules":[]})");
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_FALSE(body_of(cleared)["job"]["brief"].contains("rules"));
  EXPECT_EQ(stored(done.id).job.brief.goal, "Sort the desktop");
  EXPECT_EQ(stored(done.id).job.brief.rules, std::vector<std::string>{});
}

// The task's prompt names tulip as a password, so that word is treated as secret in the brief even
// where the text around it looks harmless.
TEST_F(JobRoutes, ABriefNeverTakesMoreThanTwelveRulesOrASecret) {
  AgentTask done = seed(task_in(TaskStatus::Completed, "my bank password is tulip"));
  make();
  auto api = job_api();
  json::Value thirteen = json::Value::array();
  // One more than the twelve allowed. Its case uses an id that no task has, so 400 instead of 404
  // shows that the count is checked before the task is looked up.
  for (int i = 0; i < 13; ++i) thirteen.push_back("rule " + std::to_string(i));
  const std::string path = "/agents/" + done.id + "/brief";
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    std::string_view message;
  };
  const std::vector<Case> cases{
      {"13 rules, even for an unknown task", "/agents/" + models::new_uuid() + "/brief",
       json::dump(json::Value{{"rules", thirteen}}), agents::kTooManyBriefRules},
      {"a secret goal", path, R"({"goal":"my pin is 4711"})", agents::kSecretInBrief},
      {"a secret rule", path, R"({"rules":["Be quick","token=abc"]})", agents::kSecretInBrief},
      {"a tone naming the conversation's secret word", path, R"({"tone":"say tulip"})",
       agents::kSecretInBrief},
      // Harmless alone, a secret once the brief holds them together.
      {"a code split over the goal and the tone", path, R"({"goal":"Call 555","tone":"123"})",
       agents::kSecretInBrief},
      {"a card number split over the goal and a rule", path,
       R"({"goal":"Use the card","rules":["number 5 please"]})", agents::kSecretInBrief},
  };
  for (const auto& c : cases) {
    auto reply = api.post(c.path, c.body);
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(reply.body, error_body(c.message)) << c.name;
  }
  EXPECT_EQ(stored(done.id), done);
  // Each half is accepted when sent by itself, so the refusals above come from the halves arriving
  // together in one edit.
  for (const char* alone : {R"({"goal":"Call 555"})", R"({"tone":"123"})",
                            R"({"goal":"Use the card"})", R"({"rules":["number 5 please"]})"})
    EXPECT_EQ(api.post(path, alone).status, 200) << alone;
}

TEST_F(JobRoutes, RunToFinishIsForJobsNotChat) {
  AgentTask job = task_in(TaskStatus::Completed);
  job.job.run_to_finish = true;
  job.job.unattended_since = 1'700'000'000'000;
  job.job.unattended_parts = 2;
  seed(job);
  AgentTask chat = task_in(TaskStatus::Completed);
  chat.mode = TaskMode::Chat;
  seed(chat);
  make();
  auto api = job_api();

  auto refused = api.post("/agents/" + chat.id + "/run-to-finish", R"({"on":true})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, error_body(agents::kRunToFinishInChat));
  EXPECT_EQ(stored(chat.id), chat);

  auto off = api.post("/agents/" + job.id + "/run-to-finish", R"({"on":false})");
  ASSERT_EQ(off.status, 200) << off.body;
  AgentTask saved = stored(job.id);
  EXPECT_EQ(body_of(off), saved.to_json());
  EXPECT_FALSE(saved.job.run_to_finish);
  // Switching off ends the unattended stretch as well: its start goes and the count of parts
  // returns from 2 to 0.
  EXPECT_FALSE(saved.job.unattended_since);
  EXPECT_EQ(saved.job.unattended_parts, 0u);
  EXPECT_EQ(saved.events.back().message, agents::kRunToFinishOffEvent);

  // The body may also be an array, whose members are taken by position; here the first is `on`.
  auto on = api.post("/agents/" + job.id + "/run-to-finish", R"([true])");
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_TRUE(stored(job.id).job.run_to_finish);
  EXPECT_EQ(stored(job.id).events.back().message, agents::kRunToFinishOnEvent);
}

TEST_F(JobRoutes, AHandOffContinuesATaskWithTheKeptPacket) {
  AgentTask done = seed(task_in(TaskStatus::Completed));
  make();
  auto api = job_api();
  auto handed = api.post(
      "/agents/" + done.id + "/hand-off",
      R"({"followup":{"prompt":"Now the desktop","allowControl":false,"allowScreen":false},)"
      R"("packet":{"plan":"Sort  the desktop\nby type","turns":[{"role":"user","text":"my PIN is 4711 ok"}]}})");
  ASSERT_EQ(handed.status, 202) << handed.body;
  const AgentTask saved = stored(done.id);
  EXPECT_EQ(body_of(handed), saved.to_json());
  ASSERT_TRUE(saved.job.handoff);
  // The packet is tidied and its secrets replaced before it is stored: the double space and the
  // line break become single spaces, and the PIN is swapped out and counted.
  EXPECT_EQ(saved.job.handoff->plan, "Sort the desktop by type");
  EXPECT_EQ(saved.job.handoff->turns[0].text, "my PIN is [secret left out] ok");
  EXPECT_EQ(saved.job.handoff->left_out, 1u);
  // The packet is kept twice, on the job and on the turn it came with, and the two must agree.
  EXPECT_EQ(saved.turns.back().handoff, saved.job.handoff);
  gate.wait_started(1);
  EXPECT_EQ(gate.requests()[0].prompt, "Now the desktop");
}

TEST_F(JobRoutes, HandOffRefusals) {
  AgentTask running = seed(task_in(TaskStatus::Running));
  make();
  auto api = job_api(counted_routing());
  const std::string followup =
      R"("followup":{"prompt":"Go on","allowControl":false,"allowScreen":false})";
  const std::string agent = R"("agent":{"prompt":"Sort the files"})";
  const std::string many_turns = [] {
    json::Value turns = json::Value::array();
    for (int i = 0; i < 65; ++i) turns.push_back({{"role", "user"}, {"text", "x"}});
    return json::dump(turns);
  }();
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    uint16_t status;
    std::string answer;
  };
  // The first three cases fix the order of the checks for an existing task. A blank plan is
  // refused with 400 although the id is unknown, and 65 turns with 400 although the task is
  // running; the running task itself is what refuses, with 409, once the packet is acceptable.
  const std::vector<Case> cases{
      {"a blank plan for an unknown task", "/agents/" + models::new_uuid() + "/hand-off",
       "{" + followup + R"(,"packet":{"plan":"  "}})", 400,
       error_body(agents::job::kHandoffNeedsPlan)},
      {"65 turns", "/agents/" + running.id + "/hand-off",
       "{" + followup + R"(,"packet":{"plan":"Go on","turns":)" + many_turns + "}}", 400,
       error_body(agents::job::kHandoffTooLarge)},
      {"a task still running", "/agents/" + running.id + "/hand-off",
       "{" + followup + R"(,"packet":{"plan":"Go on"}})", 409, error_body(agents::kStillActive)},
      {"a blank plan for a new task", "/jobs/hand-off", "{" + agent + R"(,"packet":{"plan":""}})",
       400, error_body(agents::job::kHandoffNeedsPlan)},
      {"a plan of 961 characters", "/jobs/hand-off",
       "{" + agent + R"(,"packet":{"plan":")" + std::string(961, 'a') + R"("}})", 400,
       error_body(agents::job::kHandoffTooLarge)},
      {"no packet", "/jobs/hand-off", "{" + agent + "}", 422, std::string(kShapeRefused)},
      {"an unknown member of a quoted turn", "/jobs/hand-off",
       "{" + agent + R"(,"packet":{"plan":"Go on","turns":[{"role":"user","text":"a","at":1}]}})",
       422, std::string(kShapeRefused)},
  };
  for (const auto& c : cases) {
    auto reply = api.post(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << c.name << ": " << reply.body;
  }
  // A refused packet is refused before any routing.
  EXPECT_EQ(routings.load(), 0);
  EXPECT_EQ(gate.started(), 0u);
}

TEST_F(JobRoutes, AHandOffStartsARoutedTaskWithThePacket) {
  make();
  auto api = job_api(counted_routing());
  // Unlike a quoted turn, which is refused with 422 for a member it does not know, the packet may
  // carry extra ones.
  auto started = api.post(
      "/jobs/hand-off",
      R"({"agent":{"prompt":"Sort the files"},"packet":{"plan":"Sort by type","leftOut":3,)"
      R"("source":"chat","turns":[{"role":"assistant","text":"By type?"}]}})");
  // The packet's members of other names are passed over; the job counts what it left out itself.
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(routings.load(), 1);
  const json::Value task = body_of(started);
  // The request named no mode, so this comes from the routing and shows that its result is what
  // gets started.
  EXPECT_EQ(task["mode"], "agent");
  EXPECT_EQ(task["job"]["handoff"]["plan"], "Sort by type");
  EXPECT_EQ(task["job"]["handoff"]["turns"][0]["text"], "By type?");
  // The 3 sent by the caller is not taken over, and with no secret replaced here the job's own
  // count stays out of the reply.
  EXPECT_FALSE(task["job"]["handoff"].contains("leftOut"));
  EXPECT_FALSE(task["job"]["handoff"].contains("source"));
  gate.wait_started(1);
}

TEST_F(JobRoutes, RoutingErrorsPassUnchangedAndALateRoutingStartsNothing) {
  make();
  RouteOptions failing;
  failing.routing = [](const app::AppState&, models::StartAgent, std::stop_token) {
    return models::Result<models::StartAgent>(
        std::unexpected(models::AppError::not_found("Helper not found.")));
  };
  const std::string body = R"({"agent":{"prompt":"Sort"},"packet":{"plan":"Sort by type"}})";
  auto refused = job_api(std::move(failing)).post("/jobs/hand-off", body);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, error_body("Helper not found."));

  // Routing that only ends when it is told to stop: the deadline passes first.
  std::atomic<bool> stopped{false};
  RouteOptions hanging;
  // Short, to keep the test quick. The routing below does not end before it is told to stop, so
  // the deadline is sure to pass first.
  hanging.routing_deadline = std::chrono::milliseconds(50);
  hanging.routing = [&](const app::AppState&, models::StartAgent request, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate stays false, so the wait ends through the stop token alone. The routing then
    // still returns a good request, which tests that a result arriving after the deadline is
    // dropped.
    cv.wait(lock, stop, [] { return false; });
    stopped = true;
    request.mode = TaskMode::Agent;
    return models::Result<models::StartAgent>(std::move(request));
  };
  auto late = job_api(std::move(hanging)).post("/jobs/hand-off", body);
  EXPECT_EQ(late.status, 503);
  EXPECT_EQ(late.body, error_body(agents::api::kRoutingTimedOut));
  // The routing must have come to its end by now, not just been told to stop, because it writes to
  // this test's own variable by reference.
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(agents->list().empty());
  EXPECT_EQ(gate.started(), 0u);
}

TEST_F(JobRoutes, SettingsAreReadAndReplacedAsAWhole) {
  // Sets `notNowMinutes` to 45, away from its default of 30, so that the first reply shows a value
  // in force and not just the defaults.
  make(45);
  auto api = job_api();
  auto read = api.get("/jobs/settings");
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(
      read.body,
      R"({"segmentSteps":40,"segmentMinutes":20,"readWeb":true,"uploadSites":[],"notNowMinutes":45})");

  // Members left out return to their defaults and do not keep what was stored: `notNowMinutes` was
  // 45 and becomes 30, because a save replaces the settings as a whole.
  auto saved =
      api.post("/jobs/settings",
               R"({"segmentSteps":5,"readWeb":false,"uploadSites":["https://example.com"]})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(
      saved.body,
      R"({"segmentSteps":5,"segmentMinutes":20,"readWeb":false,"uploadSites":["https://example.com"],"notNowMinutes":30})");
  EXPECT_EQ(api.get("/jobs/settings").body, saved.body);
  EXPECT_EQ(agents->services().job_settings->get().segment_steps, 5u);

  auto reset = api.post("/jobs/settings", "{}");
  ASSERT_EQ(reset.status, 200);
  EXPECT_EQ(
      reset.body,
      R"({"segmentSteps":40,"segmentMinutes":20,"readWeb":true,"uploadSites":[],"notNowMinutes":30})");
}

TEST_F(JobRoutes, RefusedSettingsChangeNothing) {
  make();
  auto api = job_api();
  // A value other than the default of 40, so a refusal that reset the settings would show in the
  // last line.
  ASSERT_EQ(api.post("/jobs/settings", R"({"segmentSteps":7})").status, 200);
  const std::string before = api.get("/jobs/settings").body;
  struct Case {
    std::string body;
    uint16_t status;
    std::string answer;
  };
  // Values out of range get 400 with a message of their own: 4 and 201 lie just outside 5 to 200,
  // 1 just below 2, and 241 just above 240. An unknown or repeated member is a matter of shape and
  // gets 422, even when the values are in range.
  const std::vector<Case> cases{
      {R"({"segmentSteps":4})", 400, error_body("Steps before asking must be between 5 and 200.")},
      {R"({"segmentSteps":201})", 400,
       error_body("Steps before asking must be between 5 and 200.")},
      {R"({"segmentMinutes":1})", 400,
       error_body("Minutes before asking must be between 2 and 240.")},
      {R"({"notNowMinutes":241})", 400, error_body("A Not now can hold for at most 240 minutes.")},
      {R"({"uploadSites":["https://Example.com/path"]})", 400,
       error_body("The list of upload sites is invalid.")},
      {R"({"segmentSteps":7,"mystery":1})", 422, std::string(kShapeRefused)},
      {R"({"segmentSteps":7,"segmentSteps":8})", 422, std::string(kShapeRefused)},
  };
  for (const auto& c : cases) {
    auto reply = api.post("/jobs/settings", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << c.body << ": " << reply.body;
  }
  EXPECT_EQ(api.get("/jobs/settings").body, before);
}

// A finished job without a model request gets no row, but the totals are still written out in
// full, as zeros.
TEST_F(JobRoutes, UsageWithoutAJobThatAskedTheModelIsZero) {
  seed(task_in(TaskStatus::Completed));
  make();
  EXPECT_EQ(job_api().get("/jobs/usage").body,
            R"({"jobs":[],"total":{"cachedInput":0,"input":0,"output":0,"reasoning":0,)"
            R"("requests":0},"totalTokens":0})");
}

TEST_F(JobRoutes, UsageHasARowPerJobThatAskedTheModel) {
  const helpers::Helper writer = stored_helper();
  ASSERT_TRUE(history->add_helper(writer));
  AgentTask first = task_in(TaskStatus::Completed);
  // The tokens of a job are its input and output, here 100 + 20 = 120. The 10 and the 5 belong to
  // cached input and reasoning and are not added on top.
  first.job.usage = {100, 10, 20, 5, 2};
  first.helper_id = writer.id;
  AgentTask second = task_in(TaskStatus::Failed);
  // Makes this the more recently updated of the two, because the report lists the newest first and
  // the checks below rely on the rows' places.
  second.updated_at += 1;
  // Chosen to overflow: the input is 50 below the largest value and 60 of output go on top, which
  // would wrap round to 9.
  second.job.usage = {UINT64_MAX - 50, 0, 60, 0, 1};
  AgentTask idle = task_in(TaskStatus::Completed);  // never asked the model
  seed(first);
  seed(second);
  seed(idle);
  make();
  auto usage = job_api().get("/jobs/usage");
  ASSERT_EQ(usage.status, 200);
  const json::Value report = body_of(usage);
  ASSERT_EQ(report["jobs"].size(), 2u);
  const json::Value& newest = report["jobs"][0];
  EXPECT_EQ(newest["id"], second.id);
  EXPECT_EQ(newest["helperId"], nullptr);
  EXPECT_EQ(newest["totalTokens"], UINT64_MAX);  // the sum stops at its largest value
  const json::Value& older = report["jobs"][1];
  EXPECT_EQ(older["title"], "Sort downloads");
  EXPECT_EQ(older["helperId"], writer.id);
  EXPECT_EQ(agents::job::TokenUsage::from_json(older["usage"]).value(), first.job.usage);
  EXPECT_EQ(older["totalTokens"], 120u);
  // 100 on top of a value 50 below the maximum passes it too, so the sum over jobs is held at the
  // limit like the sum within one. Output is far from it and adds up as usual, 20 + 60 = 80.
  EXPECT_EQ(report["total"]["input"], UINT64_MAX);
  EXPECT_EQ(report["total"]["output"], 80u);
  EXPECT_EQ(report["total"]["requests"], 3u);
  EXPECT_EQ(report["totalTokens"], UINT64_MAX);
  // Every object of the report lists its members in alphabetical order.
  auto keys = [](const json::Value& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) names.push_back(name);
    return names;
  };
  using Names = std::vector<std::string>;
  const Names usage_names{"cachedInput", "input", "output", "reasoning", "requests"};
  EXPECT_EQ(keys(report), (Names{"jobs", "total", "totalTokens"}));
  EXPECT_EQ(keys(report["total"]), usage_names);
  for (const auto& row : report["jobs"]) {
    EXPECT_EQ(keys(row), (Names{"helperId", "id", "title", "totalTokens", "usage"}));
    EXPECT_EQ(keys(row["usage"]), usage_names);
  }
}

TEST_F(JobRoutes, TheAnswerStyleIsStoredTidiedAndSharedWithTheRegistry) {
  make();
  auto api = job_api();
  const std::string plain =
      R"({"answerLength":"normal","answerYesNoFirst":false,"answerPlainWords":false,"answerNote":""})";
  EXPECT_EQ(api.get("/jobs/answer-style").body, plain);

  // 130 characters that tidy to 120.
  std::string note = std::string(60, 'a') + "\n\n\n\n\n\n\n\n\n\n " + std::string(59, 'b');
  // Longer than the limit as sent and still accepted, because tidying comes first: the eleven
  // blanks in the middle become one space, and 60 + 1 + 59 is 120.
  auto saved = api.post("/jobs/answer-style",
                        json::dump(json::Value{{"answerLength", "brief"}, {"answerNote", note}}));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string tidied = std::string(60, 'a') + " " + std::string(59, 'b');
  EXPECT_EQ(body_of(saved)["answerNote"], tidied);
  EXPECT_EQ(api.get("/jobs/answer-style").body, saved.body);
  // The registry's style is the one the route wrote to, which is how a saved style reaches later
  // turns.
  EXPECT_EQ(agents->services().answer_style->current().answer_note, tidied);

  struct Case {
    std::string body;
    uint16_t status;
    std::string answer;
  };
  // A note still too long after tidying gets 400, as its shape is right; an unknown length, a null
  // or an unknown member gets 422.
  const std::vector<Case> cases{
      {json::dump(json::Value{{"answerNote", std::string(121, 'n')}}), 400,
       error_body("Keep your note to 120 characters.")},
      {R"({"answerLength":"Brief"})", 422, std::string(kShapeRefused)},
      {R"({"answerNote":null})", 422, std::string(kShapeRefused)},
      {R"({"answerTone":"warm"})", 422, std::string(kShapeRefused)},
  };
  for (const auto& c : cases) {
    auto reply = api.post("/jobs/answer-style", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << c.body << ": " << reply.body;
  }
  EXPECT_EQ(api.get("/jobs/answer-style").body, saved.body);

  // An empty object stores the default style again.
  EXPECT_EQ(api.post("/jobs/answer-style", "{}").body, plain);
}

}  // namespace
}  // namespace agents_routes_test
