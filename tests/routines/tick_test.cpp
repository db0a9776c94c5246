// The routine tick over a task registry whose runs the test ends: the first run starts a task of
// the helper, later runs continue it, finished runs are settled, three failures pause, and the
// waits for the network, the credential and a free task permit, with the sleep guard.

#include "routines/tick.hpp"

#include <filesystem>

#include "records/agent_requests.hpp"
#include "routines/store/from_job.hpp"
#include "routines_fixture.hpp"

namespace routines_test {
namespace {

using models::TaskStatus;
using routines::RunState;

class RoutineTick : public RoutinesFixture {};

TEST_F(RoutineTick, TheFirstRunStartsATaskAndLaterRunsContinueIt) {
  const auto r = add();
  const auto started = routines::tick(state, kStart);
  ASSERT_EQ(started, std::vector<std::string>{r.id});
  gate.wait_started(1);
  const models::StartAgent first = gate.requests()[0];
  EXPECT_EQ(first.mode, models::TaskMode::Agent);
  EXPECT_EQ(first.helper_id, helper.id);
  EXPECT_FALSE(first.allow_control);
  EXPECT_FALSE(first.allow_screen);
  EXPECT_EQ(first.prompt, routines::run_prompt(r, 1));
  EXPECT_TRUE(first.prompt.starts_with(
      "[Routine \"Inbox digest\", run 1, every hour] Scheduled run 1 of this routine"))
      << first.prompt;
  EXPECT_TRUE(first.prompt.ends_with("\n\nTask: Summarize my inbox."));

  auto running = get(r.id);
  ASSERT_TRUE(running.task_id);
  EXPECT_EQ(running.last_state, RunState::running);
  EXPECT_EQ(running.run_count, 1u);
  EXPECT_EQ(running.last_run_at, kStart);
  EXPECT_EQ(running.next_run_at, kStart + 3'600'000);
  const auto task = (*state.agents->get(*running.task_id))->snapshot();
  EXPECT_EQ(running.last_turn_id, task.turn_id);
  EXPECT_EQ(task.routine_id, r.id);  // marked as a run of the routine
  // The run held the routine's id from its first step, before it was marked.
  EXPECT_EQ(gate.records()[0]->snapshot().routine_id, r.id);

  // The task list shows the routine as the job's timetable.
  const auto listed = state.agents->list();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(listed[0].job.repeat);
  EXPECT_EQ(listed[0].job.repeat->routine_id, r.id);
  EXPECT_EQ(listed[0].job.repeat->description, "Every hour");

  // Still running: a step before the due time does nothing.
  EXPECT_TRUE(routines::tick(state, kStart + 1'000).empty());
  finish(*running.task_id, TaskStatus::Completed);
  EXPECT_TRUE(routines::tick(state, kStart + 2'000).empty());
  EXPECT_EQ(get(r.id).last_state, RunState::completed);
  EXPECT_EQ(get(r.id).updated_at, kStart + 2'000);

  // The second run continues the same task with the text of run 2.
  const uint64_t due = kStart + 3'600'000;
  ASSERT_EQ(routines::tick(state, due), std::vector<std::string>{r.id});
  gate.wait_started(2);
  const auto second = get(r.id);
  EXPECT_EQ(second.task_id, running.task_id);
  EXPECT_EQ(second.run_count, 2u);
  EXPECT_NE(second.last_turn_id, running.last_turn_id);
  EXPECT_EQ(gate.records()[1]->snapshot().routine_id, r.id);
  const std::string prompt = gate.requests()[1].prompt;
  EXPECT_TRUE(
      prompt.starts_with("[Routine \"Inbox digest\", run 2, every hour] Scheduled run 2 "
                         "of this routine"))
      << prompt;
  EXPECT_NE(prompt.find("summarize only the differences"), std::string::npos);
}

TEST_F(RoutineTick, SettlesRunsByTheirTasksAndPausesAfterThreeFailures) {
  const auto r = add();
  uint64_t now = kStart;
  const auto run_and_end = [&](TaskStatus status) {
    ASSERT_TRUE(store->run_now(r.id, now));
    ASSERT_EQ(routines::tick(state, now).size(), 1u);
    finish(*get(r.id).task_id, status);
    now += 1'000;
    (void)routines::tick(state, now);
  };
  struct Step {
    TaskStatus status;
    RunState state;
    uint32_t failures;
  };
  const Step steps[] = {
      {TaskStatus::Failed, RunState::failed, 1},
      {TaskStatus::Failed, RunState::failed, 2},
      {TaskStatus::Completed, RunState::completed, 0},
      {TaskStatus::Cancelled, RunState::skipped, 0},
      {TaskStatus::Failed, RunState::failed, 1},
      {TaskStatus::Interrupted, RunState::skipped, 1},
      {TaskStatus::Failed, RunState::failed, 2},
  };
  for (const Step& s : steps) {
    run_and_end(s.status);
    const auto after = get(r.id);
    EXPECT_EQ(after.last_state, s.state);
    EXPECT_EQ(after.consecutive_failures, s.failures);
    EXPECT_FALSE(after.paused);
  }
  run_and_end(TaskStatus::Failed);
  const auto paused = get(r.id);
  EXPECT_TRUE(paused.paused);
  EXPECT_EQ(paused.pause_reason, "Paused after 3 unsuccessful runs back to back.");
  EXPECT_TRUE(store->due(now + 100'000'000).empty());
}

TEST_F(RoutineTick, ARunStillInFlightIsSkippedAndANewTurnIsNotSettled) {
  const auto r = add();
  ASSERT_EQ(routines::tick(state, kStart).size(), 1u);
  const auto running = get(r.id);
  // The task is still running at the next due time: skipped, no new task.
  const uint64_t due = running.next_run_at;
  EXPECT_TRUE(routines::tick(state, due).empty());
  const auto skipped = get(r.id);
  EXPECT_EQ(skipped.last_state, RunState::skipped);
  EXPECT_EQ(skipped.next_run_at, due + 3'600'000);
  EXPECT_EQ(skipped.run_count, 1u);
  // The first run's thread starts on its own time; once it has, no second one joined it.
  gate.wait_started(1);
  EXPECT_EQ(gate.started(), 1u);
  // Its outcome then changes nothing.
  finish(*running.task_id, TaskStatus::Failed);
  (void)routines::tick(state, due + 1);
  EXPECT_EQ(get(r.id).last_state, RunState::skipped);
  EXPECT_EQ(get(r.id).consecutive_failures, 0u);

  // A routine whose task is gone from the registry settles as failed and forgets it.
  ASSERT_TRUE(store->change(r.id, [](routines::Routine& x) {
    x.last_state = RunState::running;
    x.task_id = models::new_uuid();
    x.last_turn_id = "turn";
  }));
  (void)routines::tick(state, due + 2);
  EXPECT_EQ(get(r.id).last_state, RunState::failed);
  EXPECT_FALSE(get(r.id).task_id);
  EXPECT_EQ(get(r.id).consecutive_failures, 0u);
}

TEST_F(RoutineTick, WaitsForTheNetworkAndHoldsTheGuardOnlyWhileRunsCanStart) {
  const auto r = add();
  online(false);
  EXPECT_TRUE(routines::tick(state, kStart).empty());
  auto waiting = get(r.id);
  EXPECT_EQ(waiting.waiting_for, "network");
  EXPECT_EQ(waiting.next_run_at, kStart + 60'000);
  EXPECT_FALSE(waiting.last_state);
  // Waiting for the network does not keep the Mac awake, not even for the length of the step.
  EXPECT_FALSE(store->awake());
  EXPECT_EQ(assertions_taken(), 0u);

  online(true);
  EXPECT_TRUE(routines::tick(state, kStart + 30'000).empty());  // not due yet
  EXPECT_TRUE(store->awake());                                  // but due soon, and can start
  ASSERT_EQ(routines::tick(state, kStart + 60'000).size(), 1u);
  EXPECT_FALSE(get(r.id).waiting_for);
  EXPECT_TRUE(store->awake());  // a run in flight
  finish(*get(r.id).task_id, TaskStatus::Completed);
  (void)routines::tick(state, kStart + 61'000);
  EXPECT_FALSE(store->awake());  // nothing in flight, nothing due within five minutes
  (void)routines::tick(state, kStart + 62'000);
  EXPECT_FALSE(store->awake());
  // One assertion held from the step that found the run could start until it ended.
  EXPECT_EQ(assertions_taken(), 1u);
}

TEST_F(RoutineTick, ABusyRegistryMovesARoutineFiveMinutesOn) {
  // Three tasks already hold the permits.
  for (int i = 0; i < 3; ++i) {
    models::StartAgent request;
    request.prompt = "Other work";
    request.mode = models::TaskMode::Agent;
    ASSERT_TRUE(state.agents->start_handed_off(request, std::nullopt));
  }
  const auto r = add();
  EXPECT_TRUE(routines::tick(state, kStart).empty());
  EXPECT_EQ(get(r.id).next_run_at, kStart + 300'000);
  EXPECT_FALSE(get(r.id).last_state);
  // Three running tasks are not the routine's: nothing of its own is in flight, and it cannot
  // start, so the guard is not taken for it.
  EXPECT_FALSE(store->awake());
  EXPECT_EQ(assertions_taken(), 0u);
}

TEST_F(RoutineTick, AScheduleWithoutAnUpcomingTimeStillGetsOne) {
  auto r = add();
  ASSERT_TRUE(store->change(r.id, [](routines::Routine& x) {
    x.schedule.kind = routines::Daily{"09:00", {8}};
  }));
  ASSERT_EQ(routines::tick(state, kStart).size(), 1u);
  EXPECT_EQ(get(r.id).next_run_at, kStart + 300'000);
}

// A run that started but could not be recorded (the routines file could not be saved) is kept in
// memory: no second run starts while its task is in flight, and once it ended the routine runs
// again.
TEST_F(RoutineTick, ARunThatCouldNotBeRecordedIsNotStartedTwice) {
  const auto folder = dir.path() / "routines";
  std::filesystem::create_directories(folder);
  store = std::make_shared<routines::Routines>(*routines::Routines::open(folder));
  build("sk-test-key");
  const auto r = add();
  const auto file = folder / "routines.json";
  const auto kept = folder / "kept.json";
  std::filesystem::rename(file, kept);
  std::filesystem::create_directories(file / "in-the-way");

  EXPECT_TRUE(routines::tick(state, kStart).empty());  // started, not recorded
  gate.wait_started(1);
  EXPECT_FALSE(get(r.id).last_state);
  EXPECT_TRUE(store->awake());  // its task is in flight
  for (uint64_t now = kStart + 1; now < kStart + 5; ++now)
    EXPECT_TRUE(routines::tick(state, now).empty());
  EXPECT_EQ(gate.started(), 1u);

  std::filesystem::remove_all(file);
  std::filesystem::rename(kept, file);
  EXPECT_TRUE(routines::tick(state, kStart + 10).empty());
  EXPECT_EQ(gate.started(), 1u);
  EXPECT_EQ(get(r.id).next_run_at, kStart + 10 + 300'000);

  finish(gate.records()[0]->snapshot().id, TaskStatus::Completed);
  ASSERT_TRUE(store->run_now(r.id, kStart + 20));
  EXPECT_EQ(routines::tick(state, kStart + 20), std::vector<std::string>{r.id});
  gate.wait_started(2);
  EXPECT_EQ(gate.started(), 2u);
}

class BlankCredential : public RoutinesFixture {
 protected:
  void SetUp() override {
    RoutinesFixture::SetUp();
    build("   ");
  }
};

TEST_F(BlankCredential, EveryDueRoutineWaitsAMinuteAtEveryStep) {
  const auto r = add();
  for (uint64_t now = kStart; now < kStart + 300'000; now += 60'000) {
    EXPECT_TRUE(routines::tick(state, now).empty());
    const auto after = get(r.id);
    EXPECT_EQ(after.next_run_at, now + 60'000);
    EXPECT_FALSE(after.waiting_for);
    EXPECT_FALSE(after.last_state);
  }
  EXPECT_EQ(gate.started(), 0u);
  EXPECT_FALSE(store->awake());
  EXPECT_EQ(assertions_taken(), 0u);
}

}  // namespace
}  // namespace routines_test
