// The /routines routes over the routine store, a task registry and a history with one helper:
// the views they answer, the checks of the helper and the job, the body refusals and the run
// route's step of the tick.

#include "routines/routes.hpp"

#include "routines_fixture.hpp"
#include "support/route_harness.hpp"

namespace routines_test {
namespace {

namespace json = models::json;

// Gives the whole text of an error answer, so a test compares the complete body and not just a
// part of it: error_body("x") is {"error":"x"}.
std::string error_body(std::string_view message) {
  return json::dump(json::Value{{"error", std::string(message)}});
}

// Adds the two things each route test starts from: a harness over the fixture's state and a create
// request that passes the checks.
class RoutineRoutes : public RoutinesFixture {
 protected:
  testing_support::RouteHarness api() {
    return testing_support::RouteHarness(state, routines::routes());
  }
  // The title has blanks around it so that the answer shows the trimming. `extra` is spliced in
  // before the closing brace, so it must bring its own leading comma, as in `,"runNow":"yes"`.
  std::string create_body(const std::string& helper_id, std::string extra = "") {
    return R"({"helperId":")" + helper_id +
           R"(","title":" Digest ","task":"Summarize my inbox.","schedule":{"kind":"daily","time":"09:00","weekdays":[1,2,3,4,5]})" +
           extra + "}";
  }
};

TEST_F(RoutineRoutes, CreatesListsUpdatesPausesAndDeletes) {
  auto api = this->api();
  EXPECT_EQ(api.get("/routines").body, R"({"routines":[]})");

  auto created = api.post("/routines", create_body(helper.id));
  ASSERT_EQ(created.status, 200) << created.body;
  const json::Value view = json::Value::parse(created.body);
  const std::string id = view["id"];
  EXPECT_TRUE(created.body.starts_with(R"({"id":")"));  // declared order
  EXPECT_EQ(view["title"], "Digest");
  EXPECT_EQ(view["description"], "Every weekday at 09:00");
  EXPECT_TRUE(
      created.body.ends_with(R"("consecutiveFailures":0,"description":"Every weekday at 09:00"})"));

  // In the list a routine's keys begin with consecutiveFailures and createdAt, while the answer to
  // a creation begins with id. Both orders are pinned here, so a change to how either answer is
  // written shows up.
  const std::string listed = api.get("/routines").body;
  EXPECT_TRUE(listed.starts_with(R"({"routines":[{"consecutiveFailures":0,"createdAt":)"))
      << listed;

  // An update with no fields still counts as a change: the revision goes from 1 to 2 while the
  // title stays as it was.
  auto same = api.post("/routines/" + id + "/update", "{}");
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(json::Value::parse(same.body)["revision"], 2);
  EXPECT_EQ(json::Value::parse(same.body)["title"], "Digest");
  // A null task is accepted beside a new title; it does not make the request fail.
  auto renamed = api.post("/routines/" + id + "/update", R"({"title":"Inbox","task":null})");
  EXPECT_EQ(json::Value::parse(renamed.body)["title"], "Inbox");

  auto paused = api.post("/routines/" + id + "/pause", R"({"paused":true})");
  ASSERT_EQ(paused.status, 200);
  EXPECT_EQ(json::Value::parse(paused.body)["paused"], true);

  EXPECT_EQ(api.post("/routines/" + id + "/delete", "{}").body, R"({"deleted":true})");
  // The first delete removed the routine, so the same request now gets the answer of an unknown
  // id.
  auto again = api.post("/routines/" + id + "/delete", "{}");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, error_body(routines::kRoutineGone));
}

// Runs a table of requests that must each be refused, against a state that also holds an archived
// helper, a second active helper and a task belonging to that second helper.
TEST_F(RoutineRoutes, RefusesBodiesAndCreationsByTheirRules) {
  auto archived = stored_helper("Writer", true);
  ASSERT_TRUE(history->add_helper(archived));
  auto other = stored_helper();
  ASSERT_TRUE(history->add_helper(other));
  models::StartAgent job;
  job.prompt = "Write the weekly report.";
  job.mode = models::TaskMode::Agent;
  job.helper_id = other.id;
  // The task really exists in the registry but belongs to `other`. A creation for `helper` that
  // names it therefore passes the lookup (no 404) and fails on ownership (400).
  auto task = state.agents->start_handed_off(job, std::nullopt);
  ASSERT_TRUE(task);
  auto api = this->api();
  // The one valid routine. Its id fills the paths of the pause, update, delete and run cases, and
  // it is the single routine counted at the end.
  const std::string routine =
      json::Value::parse(api.post("/routines", create_body(helper.id)).body)["id"];

  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string answer;  // empty: not compared
    // Cases that leave this out are sent as JSON; the 415 case passes std::nullopt to go without a
    // content type.
    std::optional<std::string> content_type = "application/json";
  };
  // The first case also has an empty title and a 1 minute interval, yet the answer names the
  // helper: the helper is checked before the store's own checks. An empty body gives 400, while
  // JSON that parses but has the wrong shape gives 422.
  const Case cases[] = {
      {"/routines",
       R"({"helperId":")" + archived.id +
           R"(","title":"","task":"x","schedule":{"kind":"interval","minutes":1}})",
       400, error_body(routines::kNoActiveHelper)},
      {"/routines", create_body(models::new_uuid()), 400, error_body(routines::kNoActiveHelper)},
      {"/routines", create_body(helper.id, R"(,"taskId":")" + models::new_uuid() + "\""), 404,
       error_body("Background task not found.")},
      {"/routines", create_body(helper.id, R"(,"taskId":")" + task->id + "\""), 400,
       error_body(routines::kOtherHelpersJob)},
      {"/routines", create_body(helper.id, R"(,"paused":false)"), 422, ""},
      {"/routines", create_body(helper.id, R"(,"runNow":"yes")"), 422, ""},
      {"/routines", "[]", 422, ""},
      {"/routines", "", 400, ""},
      {"/routines", create_body(helper.id), 415, "", std::nullopt},
      {"/routines/" + routine + "/pause", "{}", 422, ""},
      {"/routines/" + routine + "/update", R"({"schedule":{"kind":"Interval","minutes":60}})", 422,
       ""},
      {"/routines/" + routine + "/update", R"({"title":"\t"})", 400,
       error_body("A routine name needs 1 to 80 characters.")},
      {"/routines/" + routine + "/delete", "", 400, ""},
      {"/routines/" + routine + "/delete", R"({"x":1})", 422, ""},
      {"/routines/" + routine + "/run", R"({"x":1})", 422, ""},
      {"/routines/nope/update", "{}", 404, error_body(routines::kRoutineGone)},
      {"/routines/nope/run", "{}", 404, error_body(routines::kRoutineGone)},
  };
  for (const Case& c : cases) {
    auto reply = api.post(c.path, c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body << ": " << reply.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(reply.body, c.answer) << c.path << " " << c.body;
    }
  }
  // No refused request added a routine, and the refused deletes did not remove the one that was
  // there.
  EXPECT_EQ(store->all().size(), 1u);
}

TEST_F(RoutineRoutes, RunStartsTheRoutineAtOnce) {
  auto api = this->api();
  const std::string id =
      json::Value::parse(api.post("/routines", create_body(helper.id)).body)["id"];
  auto ran = api.post("/routines/" + id + "/run", "{}");
  ASSERT_EQ(ran.status, 200) << ran.body;
  const json::Value view = json::Value::parse(ran.body);
  EXPECT_EQ(view["lastState"], "running");
  EXPECT_EQ(view["runCount"], 1);
  EXPECT_TRUE(view.contains("taskId"));
  // The run reaches the gate on its own time, so the test waits for it before reading the first
  // request.
  gate.wait_started(1);
  EXPECT_TRUE(gate.requests()[0].prompt.starts_with(
      "[Routine \"Digest\", run 1, every weekday at 09:00] "));

  // The gate still holds the first run, so the routine is still running and a second start
  // conflicts.
  auto busy = api.post("/routines/" + id + "/run", "{}");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body, error_body(routines::kAlreadyRunning));
}

TEST_F(RoutineRoutes, RunWhileOfflineWaitsAMinute) {
  auto api = this->api();
  const std::string id =
      json::Value::parse(api.post("/routines", create_body(helper.id)).body)["id"];
  // The network goes away only after the creation, so that the run request alone meets it.
  online(false);
  // The route reads the clock itself. Taking the time before and after the request brackets that
  // reading, so nextRunAt must lie between the two times plus 60,000 ms.
  const uint64_t before = models::now_ms();
  auto ran = api.post("/routines/" + id + "/run", "{}");
  ASSERT_EQ(ran.status, 200) << ran.body;
  const json::Value view = json::Value::parse(ran.body);
  EXPECT_EQ(view["waitingFor"], "network");
  EXPECT_GE(view["nextRunAt"].get<uint64_t>(), before + 60'000);
  EXPECT_LE(view["nextRunAt"].get<uint64_t>(), models::now_ms() + 60'000);
  EXPECT_EQ(gate.started(), 0u);
}

// The same scene with a model client that has no credential. The base SetUp must run first,
// because build() uses the history and the store it makes.
class RoutineRoutesWithoutKey : public RoutineRoutes {
 protected:
  void SetUp() override {
    RoutineRoutes::SetUp();
    build(" \t");
  }
};

TEST_F(RoutineRoutesWithoutKey, RunIsRefusedAndChangesNothing) {
  auto api = this->api();
  const auto r = add({routines::Interval{60}}, false);
  auto ran = api.post("/routines/" + r.id + "/run", "{}");
  EXPECT_EQ(ran.status, 503);
  EXPECT_EQ(ran.body, error_body(routines::kNoRunKey));
  // Compares the whole routine, so a refused run may not touch the revision, the next run time or
  // any other compared field.
  EXPECT_EQ(get(r.id), r);
}

}  // namespace
}  // namespace routines_test
