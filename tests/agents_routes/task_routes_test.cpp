// The task routes over a registry whose runs wait for the test: statuses and bodies of each
// route, the refusals of the HTTP layer, and what the handlers pass on unchanged.

#include <thread>

#include "helpers/helpers.hpp"
#include "support/fake_model_service.hpp"
#include "task_fixture.hpp"

namespace agents_routes_test {
namespace {

namespace json = models::json;

json::Value body_of(const http::Response& r) {
  return json::Value::parse(r.body);
}

// Joined by hand without escaping, so the message must not contain quotes or backslashes. The
// result is compared byte for byte with the response.
std::string error_body(std::string_view message) {
  return R"({"error":")" + std::string(message) + R"("})";
}

using TaskRoutes = TaskFixture;

TEST_F(TaskRoutes, TheListOfNoTasksIsEmpty) {
  // The harness copies the registry pointer when it is built, so `make` has to come before `api`
  // in each of these tests.
  make();
  auto empty = api().get("/agents");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"agents":[]})");
}

TEST_F(TaskRoutes, TheListShowsTheNewestUpdateFirst) {
  AgentTask older = task_in(TaskStatus::Completed);
  AgentTask newer = task_in(TaskStatus::Failed);
  newer.updated_at = older.updated_at + 5;
  // The newer task is saved first. A list ordered by the latest save would show the older one on
  // top and fail.
  seed(newer);
  seed(older);
  make();
  auto listed = api().get("/agents");
  ASSERT_EQ(listed.status, 200);
  const json::Value tasks = body_of(listed)["agents"];
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0], newer.to_json());
  EXPECT_EQ(tasks[1], older.to_json());
}

TEST_F(TaskRoutes, AStartIsRoutedThenStartedWith202) {
  make();
  // The local variable hides the fixture's function of the same name, so the call needs `this->`.
  auto api = this->api();
  // Naming a mode lets the routing finish without asking a model, which matters because the
  // fixture's model service cannot be reached.
  auto started = api.post("/agents", R"({"prompt":"Sort my files.","mode":"agent"})");
  ASSERT_EQ(started.status, 202) << started.body;
  const json::Value task = body_of(started);
  EXPECT_EQ(task["status"], "queued");
  EXPECT_EQ(task["mode"], "agent");
  EXPECT_EQ(task["model"], "agent-model-1");
  EXPECT_EQ(task["events"][0]["message"], "Task queued.");
  gate.wait_started(1);
  EXPECT_EQ(gate.requests()[0].prompt, "Sort my files.");
  // The run is still held at the gate, so the task cannot have moved on, and the list must show
  // exactly what the start returned.
  EXPECT_EQ(body_of(api.get("/agents"))["agents"][0], task);
}

TEST_F(TaskRoutes, RoutingNamesAStoredHelperByItsId) {
  helpers::Helper active = stored_helper();
  helpers::Helper archived = stored_helper();
  archived.archived = true;
  ASSERT_TRUE(history->add_helper(active));
  ASSERT_TRUE(history->add_helper(archived));
  make();
  auto api = this->api();

  // By its slug, in a mode of its own: no model call, and the task runs for the helper's id.
  auto started = api.post("/agents", R"({"prompt":"Draft a reply.","mode":"deep","helperId":")" +
                                         active.slug + R"("})");
  ASSERT_EQ(started.status, 202) << started.body;
  const json::Value task = body_of(started);
  EXPECT_EQ(task["helperId"], active.id);
  EXPECT_EQ(task["mode"], "deep");
  gate.wait_started(1);

  // The archived helper is still stored and is found by its id. That is why the answer is 409 and
  // not the 404 given for a helper that does not exist.
  auto refused =
      api.post("/agents", R"({"prompt":"x","mode":"agent","helperId":")" + archived.id + R"("})");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, error_body(helpers::kHelperArchived));
}

TEST_F(TaskRoutes, StartRefusalsComeFromTheReaderTheRoutingAndTheRegistry) {
  make();
  auto api = this->api();
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> content_type;
    uint16_t status;
    std::string answer;  // the whole body, or its start for the reader's plain-text refusals
  };
  const std::string helper_id = models::new_uuid();
  // The refusals come from different depths. Text that is not JSON gives 400 and JSON of the wrong
  // shape gives 422, both in plain text, as is the 415 for a missing content type. The others are
  // JSON errors. The extra field is what fails in its row, not the absent mode: a prompt alone is
  // a valid request in mode auto.
  const std::vector<Case> cases{
      {"a named helper that is not stored",
       R"({"prompt":"x","mode":"agent","helperId":")" + helper_id + R"("})", "application/json",
       404, error_body("Helper not found.")},
      {"a new helper whose brief is refused before any model call",
       R"({"prompt":"x","mode":"agent","newHelper":{"name":" ","role":"Writer","description":"Writes letters for me."}})",
       "application/json", 400,
       error_body("A helper needs a name (up to 60 characters), role (160), and description "
                  "(2,000 bytes).")},
      {"a blank prompt", R"({"prompt":"  ","mode":"agent"})", "application/json", 400,
       error_body("Provide a task between 1 and 12,000 characters.")},
      {"control without the screen", R"({"prompt":"x","mode":"agent","allowControl":true})",
       "application/json", 400,
       error_body("Computer control requires screen sharing for this task.")},
      {"no prompt", R"({"mode":"agent"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type"},
      {"an extra field", R"({"prompt":"x","title":"y"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type"},
      {"not JSON", R"({"prompt":)", "application/json", 400,
       "Failed to parse the request body as JSON"},
      {"no content type", R"({"prompt":"x","mode":"agent"})", std::nullopt, 415,
       "Expected request with `Content-Type: application/json`"},
  };
  for (const auto& c : cases) {
    auto reply = api.post("/agents", c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << c.name;
    // A prefix match serves both kinds of answer: the JSON errors are given in full, while the
    // plain-text ones are given up to the point where details may follow.
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << c.name << ": " << reply.body;
  }
  // None of the refused starts may leave a task behind, not even the one that names a new helper.
  EXPECT_EQ(api.get("/agents").body, R"({"agents":[]})");
  EXPECT_EQ(gate.started(), 0u);
}

TEST_F(TaskRoutes, OneTaskOrTheNotFoundAnswerOnEveryRouteWithAnId) {
  const AgentTask done = seed(task_in(TaskStatus::Completed));
  make();
  auto api = this->api();
  auto one = api.get("/agents/" + done.id);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(body_of(one), done.to_json());

  const std::string unknown = "/agents/" + models::new_uuid();
  const std::string not_found = error_body("Background task not found.");
  struct Case {
    std::string method, target, body;
  };
  // Each body is complete and well formed, so it passes the reader and reaches the task lookup.
  // The lookup comes before finer checks: the artifact route reports the task and not the file,
  // and the ids "a" and "b" of the answer are never judged.
  const std::vector<Case> cases{
      {"GET", unknown, ""},
      {"GET", unknown + "/artifacts/" + models::new_uuid(), ""},
      {"POST", unknown + "/cancel", "{}"},
      {"POST", unknown + "/followup", R"({"prompt":"x","allowControl":false,"allowScreen":false})"},
      {"POST", unknown + "/answer",
       R"({"turnId":"a","questionId":"b","answer":"c","allowControl":false,"allowScreen":false})"},
  };
  for (const auto& c : cases) {
    auto reply = c.method == "GET" ? api.get(c.target) : api.post(c.target, c.body);
    EXPECT_EQ(reply.status, 404) << c.target;
    EXPECT_EQ(reply.body, not_found) << c.target;
  }
}

TEST_F(TaskRoutes, AGeneratedFileIsReachedOnlyThroughItsOwnTask) {
  const helpers::Helper h = stored_helper();
  ASSERT_TRUE(history->add_helper(h));
  // Both tasks belong to the same helper, so a refusal between them can only come from the task
  // and not from a different owner.
  auto with_file = [&](const std::string& name, const std::string& content) {
    // A file is committed by a step of a running task's current turn.
    AgentTask t = task_in(TaskStatus::Running);
    t.helper_id = h.id;
    EXPECT_TRUE(history->update(t));
    artifacts::ArtifactSummary s;
    s.id = models::new_uuid();
    s.helper_id = h.id;
    s.task_id = t.id;
    s.turn_id = t.turn_id;
    s.name = name;
    s.media_type = "text/plain";
    // Counted in bytes from the content itself: "Line one\nLine two" gives 8 + 1 + 8 = 17.
    s.byte_length = content.size();
    s.created_at = t.created_at;
    t.artifacts.push_back(s);
    // The task was saved above with revision 3 and is committed together with its file as revision
    // 4, so the commit carries a newer state than the stored one.
    t.revision += 1;
    auto committed = history->commit_artifact(t, s, content);
    EXPECT_TRUE(committed) << (committed ? "" : committed.error().message);
    return std::pair(t, s);
  };
  const auto [mine, my_file] = with_file("notes.txt", "Line one\nLine two");
  const auto [other, other_file] = with_file("other.txt", "Not yours");
  make();
  auto api = this->api();

  auto read = api.get("/agents/" + mine.id + "/artifacts/" + my_file.id);
  ASSERT_EQ(read.status, 200) << read.body;
  const json::Value body = body_of(read);
  EXPECT_EQ(body["artifact"], my_file.to_json());
  EXPECT_EQ(body["content"], "Line one\nLine two");

  const std::string missing =
      error_body("That generated file is not available in this helper's workspace.");
  // The task exists in each of these, so the answer is about the file. Another task's file, an id
  // nobody has and this file asked for through the other task get the same status and text, so the
  // reply does not reveal whether a file exists elsewhere.
  for (const std::string& target : {"/agents/" + mine.id + "/artifacts/" + other_file.id,
                                    "/agents/" + mine.id + "/artifacts/" + models::new_uuid(),
                                    "/agents/" + other.id + "/artifacts/" + my_file.id}) {
    auto refused = api.get(target);
    EXPECT_EQ(refused.status, 404) << target;
    EXPECT_EQ(refused.body, missing) << target;
  }
}

TEST_F(TaskRoutes, ACancelNamesNoTurnTheCurrentOneOrIsRefusedForAnOldOne) {
  make();
  auto api = this->api();
  auto start = [&] {
    auto r = api.post("/agents", R"({"prompt":"Sort my files.","mode":"agent"})");
    EXPECT_EQ(r.status, 202);
    return body_of(r);
  };
  struct Case {
    const char* name;
    // A function and not a fixed text, because the current turn id is known only once the round's
    // task has been started.
    std::function<std::string(const json::Value&)> body;
    uint16_t status;
  };
  const std::vector<Case> cases{
      {"empty body", [](const json::Value&) { return std::string("{}"); }, 200},
      {"null turn", [](const json::Value&) { return std::string(R"({"turnId":null})"); }, 200},
      {"current turn",
       [](const json::Value& t) {
         return R"({"turnId":")" + t["turnId"].get<std::string>() + R"("})";
       },
       200},
      {"old turn",
       [](const json::Value&) { return R"({"turnId":")" + models::new_uuid() + R"("})"; }, 409},
  };
  for (const auto& c : cases) {
    const json::Value task = start();
    const std::string id = task["id"];
    auto reply = api.post("/agents/" + id + "/cancel", c.body(task));
    EXPECT_EQ(reply.status, c.status) << c.name;
    // Leaving the turn out or sending null cancels whichever turn is current, and the stored task
    // must say so as well as the reply.
    if (c.status == 200) {
      EXPECT_EQ(body_of(reply)["status"], "cancelled") << c.name;
      EXPECT_EQ(stored(id).status, TaskStatus::Cancelled) << c.name;
    } else {
      EXPECT_EQ(
          reply.body,
          error_body(
              "This conversation has a newer turn. The earlier cancellation was not applied."))
          << c.name;
      EXPECT_EQ(body_of(api.get("/agents/" + id))["status"], "queued") << c.name;
      // The state alone could still read "queued" after the run had been told to stop, so the
      // cancellation flag is checked too.
      EXPECT_FALSE((*agents->get(id))->cancellation()->is_cancelled()) << c.name;
    }
    // Lets this round's run end. The table starts four tasks, and no more than three may be active
    // at once.
    gate.release_one();
  }
  // No task has the id "x", yet the answer is 422 and not 404: the body is read before the task is
  // looked up.
  EXPECT_EQ(api.post("/agents/x/cancel", R"({"turnId":1})").status, 422);
}

TEST_F(TaskRoutes, AFollowUpNeedsBothSwitchesAndAFinishedTask) {
  const AgentTask done = seed(task_in(TaskStatus::Completed));
  const AgentTask running = seed(task_in(TaskStatus::Running));
  make();
  auto api = this->api();

  // `allowControl` is missing. It has no default, so the request is refused and not taken to mean
  // off.
  auto partial =
      api.post("/agents/" + done.id + "/followup", R"({"prompt":"More.","allowScreen":false})");
  EXPECT_EQ(partial.status, 422);
  EXPECT_TRUE(partial.body.starts_with("Failed to deserialize the JSON body into the target type"));

  const std::string body = R"({"prompt":"More.","allowControl":false,"allowScreen":false})";
  auto busy = api.post("/agents/" + running.id + "/followup", body);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body,
            error_body("Wait for this task to finish or cancel it before sending a follow-up."));

  // The same body that was refused for the running task, so the state of the task is what makes
  // the difference.
  auto continued = api.post("/agents/" + done.id + "/followup", body);
  ASSERT_EQ(continued.status, 202) << continued.body;
  EXPECT_EQ(body_of(continued), stored(done.id).to_json());
  EXPECT_EQ(body_of(continued)["status"], "queued");
  gate.wait_started(1);
  EXPECT_EQ(gate.requests()[0].prompt, "More.");
}

TEST_F(TaskRoutes, AnAnswerToTheCurrentQuestionContinuesAndAnOldOneIsRefused) {
  const AgentTask waiting = seed(waiting_on(models::QuestionPurpose::Clarify));
  make();
  auto api = this->api();
  // The question id is the current one in both calls. Only the turn varies, so the 409 is due to
  // the turn alone.
  auto answer = [&](const std::string& turn) {
    return api.post("/agents/" + waiting.id + "/answer",
                    R"({"turnId":")" + turn + R"(","questionId":")" + waiting.pending_question->id +
                        R"(","answer":"The blue one.","allowControl":false,"allowScreen":false})");
  };
  // The stale answer has to go first, while the question is still open. After a valid answer any
  // repeat would be refused anyway.
  auto stale = answer(models::new_uuid());
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body,
            error_body("This question changed or was closed. The answer was not applied."));
  EXPECT_EQ(stored(waiting.id), waiting);
  EXPECT_EQ(gate.started(), 0u);

  auto current = answer(waiting.turn_id);
  ASSERT_EQ(current.status, 202) << current.body;
  EXPECT_EQ(body_of(current)["status"], "queued");
  gate.wait_started(1);

  // The question is closed by now, but the missing ids are noticed first, which gives 422 and not
  // 409.
  EXPECT_EQ(api.post("/agents/" + waiting.id + "/answer", R"({"answer":"x"})").status, 422);
}

TEST_F(TaskRoutes, ARoutingCallThatOutlastsTheDeadlineStartsNoTask) {
  make();
  // The routing call of a request in mode auto stalls far beyond the route's deadline.
  testing_support::FakeModelService openai;
  testing_support::ScriptedAnswer stalled =
      testing_support::ScriptedAnswer::json(200, R"({"status":"completed","output":[]})");
  // The head of the response is held back for 30 seconds, a hundred times the 300 ms deadline set
  // below, so the deadline passes first.
  stalled.before_head = std::chrono::seconds(30);
  openai.script("/v1/responses", stalled);
  // The fixture's own helpers service points at an address that does not answer, which would fail
  // at once instead of stalling. This one talks to the fake, and the harness is built by hand to
  // use it along with the short deadline.
  auto service = std::make_shared<helpers::Helpers>(testing_support::direct(openai, ledger),
                                                    kRouting.chat, history);
  agents::routes::RouteOptions options;
  options.routing_deadline = std::chrono::milliseconds(300);
  testing_support::RouteHarness api({.history = history, .agents = agents, .helpers = service},
                                    agents::routes::task_routes(options));

  const auto began = std::chrono::steady_clock::now();
  auto late = api.post("/agents", R"({"prompt":"Plan my week."})");
  EXPECT_EQ(late.status, 503);
  EXPECT_EQ(late.body, error_body(agents::routes::kRoutingTimedOut));
  // The model call was abandoned, not waited out, and its setup permit came back.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  // One request did arrive, so the 503 comes from a call that was under way and not from a failed
  // connection, and the call was not repeated.
  EXPECT_EQ(openai.request_count(), 1u);
  EXPECT_EQ(service->permits()->available(), helpers::kSetupPermits);
  EXPECT_EQ(api.get("/agents").body, R"({"agents":[]})");
  EXPECT_EQ(gate.started(), 0u);
}

}  // namespace
}  // namespace agents_routes_test
