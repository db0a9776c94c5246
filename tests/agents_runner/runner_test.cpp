/*
 * Drives run_task_with and its helpers with lambdas in place of the model's turn, and checks that
 * the task in memory and in the store end up as they should. The fixture builds a stored task with
 * its record, a pool of one permit and a fake clock; its run method hands them over, and the tests
 * look at the outcome once the run has returned. Time limits are reached by waiting for the
 * watcher to go to sleep and then moving the clock, so no test waits for real minutes. The last
 * tests check limits and restart recovery without the fixture.
 */
#include "agents/runner/runner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "agents/job/job_ops.hpp"
#include "agents/long_job/long_job.hpp"
#include "desktop/actions.hpp"
#include "models/ids.hpp"
#include "models/permits.hpp"
#include "store/atomic_write.hpp"
#include "support/fake_clock.hpp"
#include "support/full_disk.hpp"
#include "support/model_client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using agents::Agents;
using agents::Answer;
using agents::NextPart;
using agents::Question;
using agents::RunContext;
using agents::TaskRecord;
using agents::TurnEnd;
using agents::drive_pause::Cancelled;
using agents::drive_pause::TimedOut;
using models::AgentTask;
using models::AppError;
using models::Result;
using models::StartAgent;
using models::TaskEventKind;
using models::TaskStatus;
using testing_support::FakeClock;

const routing::ModelRouting kRouting{"agent-model-1", "chat-model-1", "deep-model-1"};
constexpr std::string_view kSaveFailed =
    "Ostrel could not save task history. Check free disk space and access to the app's data "
    "directory.";

// Blocks until the cancellation is set, as a turn does at its next check.
void wait_cancelled(const agents::Cancellation& cancellation) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate stays false and nothing notifies, so only the stop token can end this wait. That
  // overload of wait needs condition_variable_any.
  cv.wait(lock, cancellation.cancelled(), [] { return false; });
}

StartAgent request(std::string prompt = "Sort my downloads folder.") {
  StartAgent r;
  r.prompt = std::move(prompt);
  r.mode = models::TaskMode::Agent;
  r.allow_screen = true;
  return r;
}

// A new agent task in this state, its prompt the one user turn.
AgentTask agent_task(TaskStatus status) {
  AgentTask t;
  t.id = models::new_uuid();
  t.status = status;
  t.prompt = "Sort my downloads folder.";
  t.mode = models::TaskMode::Agent;
  t.model = "agent-model-1";
  t.created_at = t.updated_at = models::now_ms();
  t.revision = 1;
  t.turn_id = models::new_uuid();
  t.push_turn(models::Role::User, t.prompt);
  return t;
}

// The turn id is left out because it is known only once the task exists; the run fills it in just
// before it returns the question.
models::PendingQuestion question(std::vector<models::QuestionOption> options) {
  models::PendingQuestion q;
  q.id = models::new_uuid();
  q.prompt = "Which folder should the invoices go to?";
  q.options = std::move(options);
  return q;
}

// What a turn does as it starts: the task runs and drives the computer.
void start_working(TaskRecord& record) {
  // Sets driving and running_since, which the endings must clear again, so a check for a cleared
  // field cannot pass by default. ASSERT_TRUE returns from this function only; the calling test
  // goes on.
  ASSERT_TRUE(record.update([](AgentTask& t) {
    t.status = TaskStatus::Running;
    t.job.running_since = models::now_ms();
    t.driving = true;
  }));
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened);
    history = *opened;
    auto client =
        provider::OpenAi::with_base_url("sk-test-key", "http://127.0.0.1:9/v1", ledger.handle());
    ASSERT_TRUE(client);
    // The callback that receives a run does nothing, as the tests call run_task_with themselves.
    // The agents get a copy of settings, yet a later save through settings must reach the run, so
    // the copies have to share their values.
    agents.emplace(Agents::create(
        *client, kRouting, history, [](RunContext) {},
        {.job_settings = std::make_shared<agents::job::JobSettingsStore>(settings)}));
    record = new_task();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, so agents may still be empty.
    if (agents) agents->interrupt_all();
  }

  std::shared_ptr<TaskRecord> new_task() {
    AgentTask t = agent_task(TaskStatus::Queued);
    t.allow_screen = true;
    t.push_status("Task queued.");
    EXPECT_TRUE(history->update(t));
    return std::make_shared<TaskRecord>(t, history);
  }

  void run(const agents::TurnRunner& turn, StartAgent first = request()) {
    // The pool holds a single permit. A run that kept it would fail the check at the end and also
    // make the next call stop here.
    auto permit = permits->try_acquire();
    ASSERT_TRUE(permit);
    agents::run_task_with(
        RunContext{agents->run_services(), std::move(first), record, std::move(*permit), {}}, turn,
        clock);
    EXPECT_EQ(permits->available(), 1u) << "the run gives its permit back";
  }

  void fail_writes() { history->replace_writer(testing_support::full_disk); }

  AgentTask stored() const {
    // Looked up by id, since a test may store several tasks. The function returns a value, which
    // rules out the ASSERT macros, hence ADD_FAILURE and an empty task.
    for (auto& t : history->snapshots())
      if (t.id == record->snapshot().id) return t;
    ADD_FAILURE() << "the task is not stored";
    return {};
  }

  testing_support::TempDir dir;
  testing_support::TestLedger ledger;
  std::shared_ptr<storage::HistoryStore> history;
  agents::job::JobSettingsStore settings = agents::job::JobSettingsStore::memory();
  std::optional<Agents> agents;
  std::shared_ptr<TaskRecord> record;
  std::shared_ptr<models::PermitPool> permits = models::PermitPool::make(1);
  FakeClock clock{FakeClock::Sleeps::block};
};

TEST_F(RunnerTest, EachEndingOfATurnIsWrittenOnTheTask) {
  const std::string mouse_answer =
      "You took back control (you moved the mouse), so I stopped using your computer. Tell me "
      "when you'd like me to continue.";
  const std::string keyboard_answer =
      "You took back control (you used the keyboard), so I stopped using your computer. Tell me "
      "when you'd like me to continue.";
  struct Case {
    std::string name;
    Result<TurnEnd> ended;
    std::optional<std::string> take_over;  // the reason recorded before the turn ends
    TaskStatus status;
    std::optional<std::string> result;
    std::optional<std::string> error;
    std::string event;
    TaskEventKind event_type;
    bool safety_stop;
    std::string last_turn;
    bool waiting_question;
  };
  const std::string safety(agents::long_job::kSafetyStopError);
  const std::string prompt = "Which folder should the invoices go to?";
  // Answers complete the task and questions leave it waiting, with options joined into the closing
  // turn as "Options: Invoices; Receipts". An error fails the task, and its text is wrapped into
  // the last turn. After a take-over, a cancelled or taken-over error instead completes the task
  // with a fixed answer: "mouse" and "keyboard" add a phrase in brackets, "took-over" adds none.
  // Only the error from typing_stopped contributes a note, so typing_stopped(4, 9) gives "Typing
  // stopped after 4 of 9 characters."
  const std::vector<Case> cases = {
      {"answer", Answer{"Sorted 12 files."}, std::nullopt, TaskStatus::Completed,
       "Sorted 12 files.", std::nullopt, "Task completed.", TaskEventKind::Status, false,
       "Sorted 12 files.", false},
      {"question without options", Question{question({})}, std::nullopt, TaskStatus::Waiting,
       std::nullopt, std::nullopt, "Waiting for your answer.", TaskEventKind::Status, false, prompt,
       true},
      {"question with options", Question{question({{"a", "Invoices"}, {"b", "Receipts"}})},
       std::nullopt, TaskStatus::Waiting, std::nullopt, std::nullopt, "Waiting for your answer.",
       TaskEventKind::Status, false, prompt + "\nOptions: Invoices; Receipts", true},
      {"safety stop", std::unexpected(AppError::filtered(safety)), std::nullopt, TaskStatus::Failed,
       std::nullopt, safety, "Task stopped with an error.", TaskEventKind::Error, true,
       "[Previous request ended Failed. " + safety +
           " No actions will be resumed or repeated automatically.]",
       false},
      // The safety stop is known by its code, not by its words.
      {"the safety stop's words on another error", std::unexpected(AppError::unavailable(safety)),
       std::nullopt, TaskStatus::Failed, std::nullopt, safety, "Task stopped with an error.",
       TaskEventKind::Error, false,
       "[Previous request ended Failed. " + safety +
           " No actions will be resumed or repeated automatically.]",
       false},
      {"other error", std::unexpected(AppError::bad_request("The screenshot is stale.")),
       std::nullopt, TaskStatus::Failed, std::nullopt, "The screenshot is stale.",
       "Task stopped with an error.", TaskEventKind::Error, false,
       "[Previous request ended Failed. The screenshot is stale. No actions will be resumed or "
       "repeated automatically.]",
       false},
      {"take-over stop", std::unexpected(AppError::cancelled()), "mouse", TaskStatus::Completed,
       mouse_answer, std::nullopt, "Task completed.", TaskEventKind::Status, false, mouse_answer,
       false},
      {"take-over stop without a reason phrase", std::unexpected(AppError::cancelled()),
       "took-over", TaskStatus::Completed,
       "You took back control, so I stopped using your computer. Tell me when you'd like me to "
       "continue.",
       std::nullopt, "Task completed.", TaskEventKind::Status, false,
       "You took back control, so I stopped using your computer. Tell me when you'd like me to "
       "continue.",
       false},
      {"interrupted typing", std::unexpected(desktop::typing_stopped(4, 9)), "keyboard",
       TaskStatus::Completed,
       "You took back control (you used the keyboard), so I stopped using your computer. Typing "
       "stopped after 4 of 9 characters. Tell me when you'd like me to continue.",
       std::nullopt, "Task completed.", TaskEventKind::Status, false,
       "You took back control (you used the keyboard), so I stopped using your computer. Typing "
       "stopped after 4 of 9 characters. Tell me when you'd like me to continue.",
       false},
      // The desktop refused the click because the take-over landed between its check and the
      // action: that too is the take-over's answer, with no note.
      {"an action the take-over beat", std::unexpected(desktop::taken_over_error()), "mouse",
       TaskStatus::Completed, mouse_answer, std::nullopt, "Task completed.", TaskEventKind::Status,
       false, mouse_answer, false},
      // Work the take-over cut short that was no typing has no note to pass on, whatever its words.
      {"the words of an interrupted typing on another take-over",
       std::unexpected(AppError::taken_over("Typing stopped after 4 of 9 characters.")), "keyboard",
       TaskStatus::Completed, keyboard_answer, std::nullopt, "Task completed.",
       TaskEventKind::Status, false, keyboard_answer, false},
      // A failure of its own that happens while the user holds the mouse is still a failure, even
      // one worded like an interrupted typing.
      {"the words of an interrupted typing on another error",
       std::unexpected(AppError::bad_request("Typing stopped after 4 of 9 characters.")),
       "keyboard", TaskStatus::Failed, std::nullopt, "Typing stopped after 4 of 9 characters.",
       "Task stopped with an error.", TaskEventKind::Error, false,
       "[Previous request ended Failed. Typing stopped after 4 of 9 characters. No actions will "
       "be resumed or repeated automatically.]",
       false},
      {"unrelated error during a take-over",
       std::unexpected(AppError::unavailable("The AI service could not be reached.")), "mouse",
       TaskStatus::Failed, std::nullopt, "The AI service could not be reached.",
       "Task stopped with an error.", TaskEventKind::Error, false,
       "[Previous request ended Failed. The AI service could not be reached. No actions will be "
       "resumed or repeated automatically.]",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A finished task takes no second ending, so each row needs a task of its own.
    record = new_task();
    run([&](const agents::RunServices&, const std::shared_ptr<TaskRecord>& r, StartAgent) {
      start_working(*r);
      // Recorded by the turn itself before it returns, so the take-over is already in place when
      // the runner handles the ending.
      if (c.take_over) r->cancellation()->yield_control(*c.take_over);
      Result<TurnEnd> ended = c.ended;
      // A question is asked for the task's current turn.
      if (ended)
        if (auto* q = std::get_if<Question>(&*ended)) q->question.turn_id = r->snapshot().turn_id;
      return ended;
    });
    const AgentTask t = record->snapshot();
    EXPECT_EQ(t, stored()) << "the ending is saved";
    EXPECT_EQ(t.status, c.status);
    EXPECT_EQ(t.result, c.result);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.events.back().message, c.event);
    EXPECT_EQ(t.events.back().type, c.event_type);
    EXPECT_EQ(t.job.safety_stop, c.safety_stop);
    EXPECT_EQ(t.turns.back().role, models::Role::Assistant);
    EXPECT_EQ(t.turns.back().text, c.last_turn);
    EXPECT_EQ(t.pending_question.has_value(), c.waiting_question);
    EXPECT_FALSE(t.driving);
    EXPECT_FALSE(t.live_response);
    EXPECT_FALSE(t.job.running_since);
  }
}

TEST_F(RunnerTest, APartPastItsLimitTimesOutAndStopsTheTask) {
  run([&](const agents::RunServices&, const std::shared_ptr<TaskRecord>& r,
          StartAgent) -> Result<TurnEnd> {
    start_working(*r);
    // Blocks until the watcher has gone to sleep and returns the time it sleeps to. Moving the
    // clock by the difference lands exactly on the deadline, which is enough to end the part.
    const auto deadline = clock.wait_sleep(1);
    clock.advance(deadline - clock.now());
    // The turn stops at its next check once the watcher cancelled it; whatever it then says, the
    // part is the time-out.
    wait_cancelled(*r->cancellation());
    return Answer{"Done after all."};
  });
  const AgentTask t = record->snapshot();
  EXPECT_EQ(t, stored());
  EXPECT_EQ(t.status, TaskStatus::Failed);
  // The time-out wins over the returned answer: there is an error and no result, and the event has
  // type Status, not Error as with the other failures.
  EXPECT_EQ(t.error, std::string(agents::kTimedOutError));
  EXPECT_EQ(t.events.back().message, "Task timed out.");
  EXPECT_EQ(t.events.back().type, TaskEventKind::Status);
  EXPECT_FALSE(t.result);
  EXPECT_FALSE(t.driving);
  EXPECT_TRUE(record->cancellation()->is_cancelled());
}

TEST_F(RunnerTest, ACancelledRunWritesNothingOfItsOwn) {
  run([&](const agents::RunServices&, const std::shared_ptr<TaskRecord>& r,
          StartAgent) -> Result<TurnEnd> {
    start_working(*r);
    // Cancelling through the record writes the cancelled state and its event at once, so the
    // answer returned next finds a finished task and is dropped.
    r->cancel();
    return Answer{"Finished anyway."};
  });
  const AgentTask t = record->snapshot();
  EXPECT_EQ(t.status, TaskStatus::Cancelled);
  EXPECT_FALSE(t.result);
  EXPECT_EQ(t.events.back().message, "Cancelled. No further computer actions will run.");
  EXPECT_EQ(t, stored());
}

TEST_F(RunnerTest, AnAnswerAfterTheCancelFlagEndsCancelledUnlessAlreadyFinished) {
  start_working(*record);
  // Sets only the flag, not the status, so the task still reads as Running when the answer
  // arrives. record_answer then writes the cancelled ending itself and drops the text, with a
  // shorter event message than a cancel through the record.
  record->cancellation()->cancel();
  ASSERT_TRUE(agents::record_answer(*record, "Late answer."));
  AgentTask t = record->snapshot();
  EXPECT_EQ(t.status, TaskStatus::Cancelled);
  EXPECT_FALSE(t.result);
  EXPECT_EQ(t.events.back().message, "Cancelled.");
  EXPECT_EQ(t.turns.back().text,
            "[Previous request ended Cancelled. No completed result was saved. No actions will "
            "be resumed or repeated automatically.]");

  const uint64_t revision = t.revision;
  // Both calls succeed but leave the finished task alone; the same revision shows that no second
  // ending was written.
  ASSERT_TRUE(agents::record_answer(*record, "Later still."));
  ASSERT_TRUE(agents::record_timeout(*record));
  EXPECT_EQ(record->snapshot(), t);
  EXPECT_EQ(record->snapshot().revision, revision);
}

TEST_F(RunnerTest, ReleasingTheComputerOnlyClearsDriving) {
  start_working(*record);
  const AgentTask before = record->snapshot();
  // The status stays Running and no event is added, because the computer can be given up while the
  // task itself goes on.
  ASSERT_TRUE(agents::release_driving(*record));
  AgentTask after = record->snapshot();
  EXPECT_FALSE(after.driving);
  EXPECT_EQ(after.status, TaskStatus::Running);
  EXPECT_EQ(after.events, before.events);
  EXPECT_EQ(after, stored());
}

TEST_F(RunnerTest, TheNextPartGetsThePromptWithoutTheAttachmentsAndANewLimit) {
  StartAgent first = request();
  // Both images belong to the first part only; the second request keeps the prompt, the mode and
  // the screen permission.
  first.screenshot = models::Screenshot{"data:image/png;base64,AAAA", 10, 10, {}, "A desktop."};
  first.attached_image = agents::attachment::AttachedImage{"data:image/png;base64,BBBB", 4, 4};
  std::vector<StartAgent> seen;
  std::vector<std::chrono::nanoseconds> limits;
  run(
      [&](const agents::RunServices&, const std::shared_ptr<TaskRecord>& r,
          StartAgent part) -> Result<TurnEnd> {
        seen.push_back(part);
        // The clock stands still, so each part's watcher sleeps once and the n-th sleep belongs to
        // part n. The distance from now to that deadline is the part's limit.
        limits.push_back(clock.wait_sleep(seen.size()) - clock.now());
        if (seen.size() == 1) {
          start_working(*r);
          // Changed while part one is running: its limit is already set, and the new value takes
          // effect when part two begins.
          auto changed = settings.get();
          changed.segment_minutes = 2;
          EXPECT_TRUE(settings.save(changed));
          return NextPart{};
        }
        return Answer{"Both parts done."};
      },
      first);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], first);
  EXPECT_EQ(seen[1].prompt, first.prompt);
  EXPECT_EQ(seen[1].mode, first.mode);
  EXPECT_TRUE(seen[1].allow_screen);
  EXPECT_FALSE(seen[1].screenshot);
  EXPECT_FALSE(seen[1].attached_image);
  ASSERT_EQ(limits.size(), 2u);
  // 20 minutes by default plus 300 seconds make 25 minutes; after the change to 2 minutes the
  // limit is 7.
  EXPECT_EQ(limits[0], 20min + 300s);
  EXPECT_EQ(limits[1], 2min + 300s);
  EXPECT_EQ(record->snapshot().status, TaskStatus::Completed);
}

TEST_F(RunnerTest, AnEndingThatCannotBeSavedStopsTheTaskInMemory) {
  run([&](const agents::RunServices&, const std::shared_ptr<TaskRecord>& r,
          StartAgent) -> Result<TurnEnd> {
    // Has to come before fail_writes, as its own update must be saved. That is also why the store
    // still says Running at the end.
    start_working(*r);
    fail_writes();
    return Answer{"Done."};
  });
  const AgentTask t = record->snapshot();
  EXPECT_EQ(t.status, TaskStatus::Failed);
  EXPECT_EQ(t.error,
            std::string(kSaveFailed) + " No further work will run; this turn could not be saved.");
  EXPECT_FALSE(t.result);
  EXPECT_FALSE(t.driving);
  EXPECT_TRUE(record->cancellation()->is_cancelled());
  EXPECT_EQ(stored().status, TaskStatus::Running);
}

TEST(PartLimit, IsThePartTimePlusFiveMinutes) {
  EXPECT_EQ(agents::part_limit(agents::job::JobSettingsStore::memory()), 25min);
  ASSERT_EQ(setenv("OSTREL_JOB_SEGMENT_SECONDS", "10", 1), 0);
  // The override is read when the settings are created, not when the limit is asked for: the
  // variable is gone again before part_limit runs, and the result is still 10 + 300 = 310 seconds.
  const auto overridden = agents::job::JobSettingsStore::memory();
  unsetenv("OSTREL_JOB_SEGMENT_SECONDS");
  EXPECT_EQ(agents::part_limit(overridden), 310s);
}

// The first deadline is start + 25 minutes. Ten minutes of waiting are added, so the watcher,
// awake at 25, sleeps again until 35. The clock then moves to 35 with no further waiting added, so
// the part times out.
TEST(TimeLimit, TheUsersWaitingTimeMovesTheDeadline) {
  FakeClock clock{FakeClock::Sleeps::block};
  agents::Cancellation cancellation;
  const auto start = clock.now();
  // A part of 20 minutes (25 with its grace) in which the task waited 10 minutes for the user.
  auto limited = agents::drive_pause::with_time_limit(
      [&]() -> Result<TurnEnd> {
        EXPECT_EQ(clock.wait_sleep(1), start + 25min);
        // Must be added before the clock moves, so the watcher finds it when it wakes.
        cancellation.add_waited(10min);
        clock.advance(25min);
        // Waiting for the second sleep proves that the watcher has already decided to go on, so
        // the check below cannot run too early.
        EXPECT_EQ(clock.wait_sleep(2), start + 35min);
        EXPECT_FALSE(cancellation.is_cancelled()) << "the part goes on past its first deadline";
        clock.advance(10min);
        // Lets the watcher set the flag before the turn returns; the cancelled error that follows
        // is then reported as TimedOut, not as Cancelled.
        wait_cancelled(cancellation);
        return std::unexpected(AppError::cancelled());
      },
      25min, cancellation, clock);
  EXPECT_TRUE(std::holds_alternative<TimedOut>(limited));
  EXPECT_TRUE(cancellation.is_cancelled());
}

// with_time_limit yields TimedOut, Cancelled or the turn's own result. Here the clock never moves,
// so only the cancellation decides, and a set flag overrides even a good answer.
TEST(TimeLimit, ATurnThatEndsInTimeGivesItsOutcomeUnlessTheTaskWasCancelled) {
  struct Case {
    std::string name;
    bool cancel;
  };
  for (const Case& c : {Case{"in time", false}, Case{"cancelled", true}}) {
    SCOPED_TRACE(c.name);
    FakeClock clock{FakeClock::Sleeps::block};
    agents::Cancellation cancellation;
    auto limited = agents::drive_pause::with_time_limit(
        [&]() -> Result<TurnEnd> {
          if (c.cancel) cancellation.cancel();
          return Answer{"Done."};
        },
        25min, cancellation, clock);
    if (c.cancel) {
      EXPECT_TRUE(std::holds_alternative<Cancelled>(limited));
    } else {
      const auto* ended = std::get_if<Result<TurnEnd>>(&limited);
      // Two layers are checked: the limiter passed on the turn's result, and that result is a
      // value rather than an error.
      ASSERT_TRUE(ended && *ended);
      EXPECT_EQ(**ended, TurnEnd(Answer{"Done."}));
      EXPECT_FALSE(cancellation.is_cancelled());
    }
  }
}

TEST(RestartRecovery, TheRegistryAsksToResumeAJobThatARestartCutOff) {
  testing_support::TempDir dir;
  testing_support::TestLedger ledger;
  AgentTask t = agent_task(TaskStatus::Running);
  // Without a start time the restored task would not count as cut off while running and would get
  // no question.
  t.job.running_since = models::now_ms();
  {
    // The handle lives only in this block, so the first store is let go before the same directory
    // is opened again.
    auto first = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(first);
    ASSERT_TRUE((*first)->update(t));
  }
  // Opened again, as after a restart: the running task reads as interrupted.
  auto history = storage::HistoryStore::open(dir.path() / "data");
  ASSERT_TRUE(history);
  auto client =
      provider::OpenAi::with_base_url("sk-test-key", "http://127.0.0.1:9/v1", ledger.handle());
  ASSERT_TRUE(client);
  // Restoring happens inside create, so the question is there before anyone asks for the task.
  Agents agents = Agents::create(*client, kRouting, *history, [](RunContext) {});

  auto record = agents.get(t.id);
  ASSERT_TRUE(record);
  const AgentTask restored = (*record)->snapshot();
  EXPECT_EQ(restored.status, TaskStatus::Waiting);
  ASSERT_TRUE(restored.pending_question);
  EXPECT_EQ(restored.pending_question->purpose, models::QuestionPurpose::Resume);
  EXPECT_EQ((*history)->snapshots().front(), restored);
  agents.interrupt_all();
}

}  // namespace
