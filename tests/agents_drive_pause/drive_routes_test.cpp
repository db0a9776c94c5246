// The routes behind the notch, without a socket: the drives and their phases, the setting, resume
// and stop of one task and the take-over stop, each success and each refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/drive_pause/routes/routes.hpp"
#include "agents_routes/task_fixture.hpp"

namespace {

using namespace agents_routes_test;
using agents::drive_pause::Hold;
using agents::drive_pause::Phase;
using models::json::Value;

// Sends requests to the drive-pause routes through an in-process harness and checks the status,
// the exact body and what changed on the task record. Each test makes its tasks with running(),
// which leaves them marked Running after their run has ended, then puts a take-over on the
// cancellation or a hold in the table by hand and posts or gets. The harness is built over the
// registry's own DrivePause, so a hold put through pause() shows in a response, and a setting
// posted to a route shows in pause().
class DriveRoutes : public TaskFixture {
 protected:
  void SetUp() override {
    TaskFixture::SetUp();
    make();
  }
  // The routes over the registry's own drive pause, as the runtime shares one between them.
  static testing_support::RouteHarness drive_api_of(std::shared_ptr<storage::HistoryStore> history,
                                                    std::shared_ptr<Agents> registry) {
    // The take-over stop is not part of routes(), so it is added by hand; without it the last test
    // would have no route to post to.
    app::Routes routes = agents::drive_pause::routes();
    routes.push_back(agents::drive_pause::takeover_stop_route());
    // The pause is read before registry is moved. Braced initialisers run in order, so .agents
    // would already have emptied the pointer by the time .drive_pause was filled.
    auto pause = registry->drive_pause();
    return testing_support::RouteHarness(
        {.history = std::move(history), .agents = std::move(registry), .drive_pause = pause},
        std::move(routes));
  }
  testing_support::RouteHarness drive_api() { return drive_api_of(history, agents); }
  agents::drive_pause::DrivePause& pause() { return *agents->drive_pause(); }

  // A started task, running, driving or not.
  std::shared_ptr<agents::TaskRecord> running(bool driving,
                                              std::optional<std::string> helper = {}) {
    models::StartAgent request;
    request.prompt = "Fill in the form.";
    request.mode = TaskMode::Agent;
    request.helper_id = std::move(helper);
    request.allow_control = request.allow_screen = true;
    auto task = agents->start_handed_off(request, std::nullopt);
    // ASSERT_TRUE needs a void function, so a helper that returns a record has to use EXPECT_TRUE.
    EXPECT_TRUE(task) << task.error().message;
    auto record = *agents->get(task->id);
    EXPECT_TRUE(record->update([&](AgentTask& t) {
      t.status = TaskStatus::Running;
      t.driving = driving;
    }));
    started.push_back(task->id);
    // The run gives its permit back; the task stays running as set.
    gate.release_one();
    // The count covers the runs ended in the whole test, not since the last call: the first call
    // waits for 1, the second for 2. The id must be in started before this line.
    gate.wait_ended(started.size());
    return record;
  }

  // A body that does not parse is reported with its text and becomes a default Value, so the
  // caller's own checks still run.
  static Value body(const http::Response& r) {
    auto parsed = models::json::parse(r.body);
    EXPECT_TRUE(parsed) << r.body;
    return parsed ? *parsed : Value();
  }
  // Keeps the order of the record's events, so back() is the newest line and two results can be
  // compared whole.
  static std::vector<std::string> messages(const agents::TaskRecord& record) {
    std::vector<std::string> out;
    for (const auto& e : record.snapshot().events) out.push_back(e.message);
    return out;
  }

  // Its size is the number of ended runs that running() waits for.
  std::vector<std::string> started;
};

TEST_F(DriveRoutes, NoDrivesAtFirstAndTheSettingOn) {
  auto r = drive_api().get("/desktop/drive");
  EXPECT_EQ(r.status, 200);
  // The whole string is compared, so the order of the keys is part of what is checked.
  EXPECT_EQ(r.body, R"({"drives":[],"pauseOnInput":true})");
}

TEST_F(DriveRoutes, TheSettingIsStoredAndARefusedBodyLeavesIt) {
  auto api = drive_api();
  // Turned off first on purpose: a refused body below that asks for true would show if it got
  // through.
  auto off = api.post("/desktop/drive/settings", R"({"pauseOnInput":false})");
  EXPECT_EQ(off.status, 200);
  EXPECT_EQ(off.body, R"({"pauseOnInput":false})");
  EXPECT_FALSE(pause().pause_on_input());
  // Well-formed JSON with an unknown key, a missing key or a value of the wrong type is 422, JSON
  // cut short is 400, and a good body without a content type is 415.
  struct Case {
    std::string body;
    std::optional<std::string> type;
    int status;
  } cases[] = {{R"({"pauseOnInput":true,"extra":1})", "application/json", 422},
               {R"({})", "application/json", 422},
               {R"({"pauseOnInput":"yes"})", "application/json", 422},
               {R"({"pauseOnInput":)", "application/json", 400},
               {R"({"pauseOnInput":true})", std::nullopt, 415}};
  for (const auto& c : cases) {
    EXPECT_EQ(api.post("/desktop/drive/settings", c.body, c.type).status, c.status) << c.body;
    EXPECT_FALSE(pause().pause_on_input()) << c.body;
  }
  EXPECT_EQ(api.get("/desktop/drive").body, R"({"drives":[],"pauseOnInput":false})");
}

TEST_F(DriveRoutes, TwoRuntimesInOneProcessKeepTheirOwnSetting) {
  auto other_history = storage::HistoryStore::open(dir.path() / "other");
  ASSERT_TRUE(other_history);
  auto client =
      provider::OpenAi::with_base_url("sk-test-key", "http://127.0.0.1:9/v1", ledger.handle());
  ASSERT_TRUE(client);
  // The runner does nothing and no task is started here, so the client above only has to exist.
  auto other = std::make_shared<Agents>(
      Agents::create(*client, kRouting, *other_history, [](RunContext) {}));
  auto mine = drive_api();
  auto theirs = drive_api_of(*other_history, other);

  EXPECT_EQ(mine.post("/desktop/drive/settings", R"({"pauseOnInput":false})").status, 200);
  EXPECT_EQ(theirs.get("/desktop/drive").body, R"({"drives":[],"pauseOnInput":true})");
  EXPECT_EQ(theirs.post("/desktop/drive/settings", R"({"pauseOnInput":false})").status, 200);
  // The other runtime ends on while this one was turned off. With a setting shared by the process,
  // the next read of mine would say true.
  EXPECT_EQ(theirs.post("/desktop/drive/settings", R"({"pauseOnInput":true})").status, 200);
  EXPECT_EQ(mine.get("/desktop/drive").body, R"({"drives":[],"pauseOnInput":false})");
  // The fixture does not know this registry, so the test ends it itself.
  other->interrupt_all();
}

TEST_F(DriveRoutes, ADrivingTaskIsListedInItsFieldOrderWithItsHelpersName) {
  // The longest name a helper may have, in characters that take two bytes each, shows whole.
  std::string name;
  // 60 characters make 120 bytes, so a name cut by bytes instead of characters would come out
  // short in the row.
  for (int i = 0; i < 60; ++i) name += "\xC3\xA9";
  auto long_named = stored_helper();
  long_named.name = name;
  ASSERT_TRUE(history->add_helper(long_named));
  auto record = running(true, long_named.id);
  auto task = record->snapshot();
  auto r = drive_api().get("/desktop/drive");
  // A task that is just driving has no reason, since or until in its row; those keys come with a
  // take-over or a hold.
  EXPECT_EQ(r.body, R"({"drives":[{"taskId":")" + task.id + R"(","turnId":")" + task.turn_id +
                        R"(","helperId":")" + long_named.id + R"(","name":")" + name +
                        R"(","phase":"driving"}],"pauseOnInput":true})");
}

TEST_F(DriveRoutes, OnlyRunningTasksThatDriveOrAreHeldAreListedInOrderOfTheirIds) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(running(true)->snapshot().id);
  // The ids are not handed out in sorted order, so the expected list is sorted rather than taken
  // in the order of starting.
  std::sort(ids.begin(), ids.end());
  auto idle = running(false);  // running, but not at the computer
  auto rows = body(drive_api().get("/desktop/drive"))["drives"];
  // Has to be fatal, because the loop below indexes three rows.
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i]["taskId"], ids[i]);
    // These tasks were started without a helper, and each row still has a name to show.
    EXPECT_EQ(rows[i]["name"], "Tarvik");
  }
}

TEST_F(DriveRoutes, AClickedTaskIsPausedThenWaitingOnceAResumeIsAsked) {
  auto record = running(true);
  const auto task = record->snapshot();
  // The cancellation keeps its own copy of the setting, apart from the one in pause(), so the test
  // sets it itself.
  record->cancellation()->set_pause_on_input(true);
  record->cancellation()->yield_control("click");
  auto api = drive_api();
  // Before the hold began: the take-over alone shows it paused.
  auto row = body(api.get("/desktop/drive"))["drives"][0];
  EXPECT_EQ(row["phase"], "paused");
  EXPECT_EQ(row["reason"], "click");
  EXPECT_FALSE(row.contains("since"));

  // The hold is put in by hand because no turn is running that would do it. From 1000 to 601000 is
  // 600000 ms, the ten minutes of a full hold.
  pause().put_hold(task.id, Hold{task.turn_id, "click", 1000, 601000, Phase::Paused});
  row = body(api.get("/desktop/drive"))["drives"][0];
  EXPECT_EQ(row["phase"], "paused");
  EXPECT_EQ(row["since"], 1000);
  EXPECT_EQ(row["until"], 601000);

  auto resumed = api.post("/desktop/drive/" + task.id + "/resume", "{}");
  EXPECT_EQ(resumed.status, 200);
  EXPECT_EQ(resumed.body, R"({"resumed":true})");
  // The stored hold still says Paused; the pending request alone turns the row to waiting.
  row = body(api.get("/desktop/drive"))["drives"][0];
  EXPECT_EQ(row["phase"], "waiting") << "before the hold has taken the request";
  // Shows that the route filed the request under this task and its current turn, where the hold
  // looks for it.
  EXPECT_TRUE(pause().take_resume(task.id, task.turn_id));

  // A stronger reason: the task is about to stop and is no longer listed.
  record->cancellation()->yield_control("escape");
  // The driving mark and the hold entry are both still there, so it is the new reason that takes
  // the task off the list.
  EXPECT_EQ(body(api.get("/desktop/drive"))["drives"].size(), 0u);
}

TEST_F(DriveRoutes, AResumeNeedsARunningTaskWithAPausableTakeOver) {
  // Running and driving, but nobody has taken over, so there is nothing to resume.
  auto untouched = running(true);
  auto api = drive_api();
  auto r = api.post("/desktop/drive/" + untouched->snapshot().id + "/resume", "{}");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, R"({"error":"This job isn't paused."})");

  auto escaped = running(true);
  escaped->cancellation()->yield_control("escape");
  EXPECT_EQ(api.post("/desktop/drive/" + escaped->snapshot().id + "/resume", "{}").status, 409);

  auto off = running(true);
  off->cancellation()->yield_control("mouse");
  // The setting is changed after the take-over and still decides the answer, so the route judges
  // by the value at the time of the request. This case comes last because the setting covers every
  // task of this pause.
  pause().set_pause_on_input(false);
  EXPECT_EQ(api.post("/desktop/drive/" + off->snapshot().id + "/resume", "{}").status, 409);
}

TEST_F(DriveRoutes, AStopOfADrivingTaskMarksItAndRecordsTheTakeOver) {
  auto record = running(true);
  record->cancellation()->set_pause_on_input(true);
  record->cancellation()->yield_control("mouse");
  auto api = drive_api();
  auto r = api.post("/desktop/drive/" + record->snapshot().id + "/stop", "{}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"stopped":true})");
  // The stop replaces the recorded mouse reason. The task is told to give up control through that
  // reason and is not cancelled, as the last check of this part shows.
  EXPECT_EQ(record->cancellation()->yielded(), "took-over");
  EXPECT_FALSE(record->snapshot().driving);
  EXPECT_EQ(messages(*record).back(), "You stopped me, so I stopped using your computer.");
  EXPECT_FALSE(record->cancellation()->is_cancelled());

  // A held task no longer marked driving is stopped without a line.
  auto held = running(false);
  const auto task = held->snapshot();
  // The hold entry is enough to make the task stoppable: the idle task below differs in having
  // none and is refused with 409.
  pause().put_hold(task.id, Hold{task.turn_id, "mouse", 1, 2, Phase::Paused});
  const auto before = messages(*held);
  EXPECT_EQ(api.post("/desktop/drive/" + task.id + "/stop", "{}").status, 200);
  EXPECT_EQ(messages(*held), before);
  EXPECT_EQ(held->cancellation()->yielded(), "took-over");

  auto idle = running(false);
  auto refused = api.post("/desktop/drive/" + idle->snapshot().id + "/stop", "{}");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, R"({"error":"This job isn't using your computer."})");
}

TEST_F(DriveRoutes, AStopWhoseSaveFailsCancelsTheTaskAndStillAnswersStopped) {
  auto record = running(true);
  // Writes start to fail after running() has stored the task, so the failure hits the save made by
  // the stop.
  fail_writes();
  auto r = drive_api().post("/desktop/drive/" + record->snapshot().id + "/stop", "{}");
  restore_writes();
  EXPECT_EQ(r.status, 200);
  // In the test before, a stop whose line was saved left the task uncancelled. Cancelling is the
  // fallback when the line can't be stored, so the task stops either way.
  EXPECT_TRUE(record->cancellation()->is_cancelled());
  EXPECT_EQ(record->snapshot().status, TaskStatus::Cancelled);
}

TEST_F(DriveRoutes, TheIdIsCheckedBeforeTheTaskIsLookedUp) {
  auto api = drive_api();
  // A malformed id gets 400 and a well-formed one that no task has gets 404. The 101 letters are
  // one over the limit of 100, and an encoded slash is refused as part of the id instead of
  // splitting the path.
  struct Case {
    std::string id;
    int status;
    std::string body;
  } cases[] = {
      {"a%20b", 400, R"({"error":"Invalid job."})"},
      {"a%2Fb", 400, R"({"error":"Invalid job."})"},
      {std::string(101, 'a'), 400, R"({"error":"Invalid job."})"},
      {"caf%C3%A9", 400, R"({"error":"Invalid job."})"},
      {"Job-1_a", 404, R"({"error":"Background task not found."})"},
      {models::new_uuid(), 404, R"({"error":"Background task not found."})"},
  };
  for (const char* action : {"resume", "stop"}) {
    for (const auto& c : cases) {
      auto r = api.post("/desktop/drive/" + c.id + "/" + action, "{}");
      EXPECT_EQ(r.status, c.status) << action << " " << c.id;
      EXPECT_EQ(r.body, c.body) << action << " " << c.id;
    }
    // The id x is well formed but unknown, so a lookup would give 404. Getting 422 and 415 shows
    // that the body and its type are checked first.
    EXPECT_EQ(api.post(std::string("/desktop/drive/x/") + action, R"({"x":1})").status, 422);
    EXPECT_EQ(api.post(std::string("/desktop/drive/x/") + action, "{}", std::nullopt).status, 415);
  }
}

TEST_F(DriveRoutes, TheTakeOverStopCountsDrivingAndHeldTasks) {
  auto driving = running(true);
  auto held = running(false);
  const auto task = held->snapshot();
  pause().put_hold(task.id, Hold{task.turn_id, "mouse", 1, 2, Phase::Paused});
  auto idle = running(false);
  auto api = drive_api();
  auto r = api.post("/desktop/takeover/stop", "{}");
  EXPECT_EQ(r.status, 200);
  // The driving task and the held one make 2; the idle one is neither counted nor given a reason.
  EXPECT_EQ(r.body, R"({"stopped":2})");
  EXPECT_FALSE(driving->snapshot().driving);
  // The wording differs from the stop of a single task, which says that the user stopped it.
  EXPECT_EQ(messages(*driving).back(), "You took over, so I stopped using your computer.");
  EXPECT_EQ(driving->cancellation()->yielded(), "took-over");
  EXPECT_EQ(held->cancellation()->yielded(), "took-over");
  EXPECT_EQ(idle->cancellation()->yielded(), std::nullopt);
  EXPECT_FALSE(driving->cancellation()->is_cancelled());
  EXPECT_FALSE(held->cancellation()->is_cancelled());
  EXPECT_EQ(api.post("/desktop/takeover/stop", R"({"x":1})").status, 422);
}

}  // namespace
