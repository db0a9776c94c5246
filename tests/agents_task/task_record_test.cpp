/*
 * These tests run a TaskRecord against a real HistoryStore in a temporary directory and compare
 * two views of the same task: the record's own snapshot and the copy the store lists. A test saves
 * a task in a chosen status, wraps it in a record, makes one kind of change and then checks both
 * views. Swapping the store's writer for a failing one shows which changes are dropped when a save
 * fails and which still take hold in memory. The cancellation flag is checked beside the status,
 * because the two don't always move together.
 */
#include "agents/task/task_record.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"

namespace {

using agents::TaskRecord;
using models::AgentTask;
using models::AppError;
using models::TaskEventKind;
using models::TaskStatus;

// Event and commentary calls return this error whole, while cancel and interrupt put only its
// message in the task's error field.
const AppError kSaveFailed = AppError::storage(
    "Ostrel could not save task history. Check free disk space and access to the app's data "
    "directory.");

// Revision 1 is the base the later checks count from.
AgentTask make_task(TaskStatus status) {
  AgentTask t;
  t.id = models::new_uuid();
  t.turn_id = models::new_uuid();
  t.status = status;
  t.prompt = "Tidy the desktop.";
  t.mode = models::TaskMode::Agent;
  t.model = "gpt-6-luna";
  t.created_at = t.updated_at = 1'700'000'000'000;
  t.revision = 1;
  t.allow_control = t.allow_screen = true;
  t.push_turn(models::Role::User, t.prompt, std::nullopt, std::nullopt, t.created_at);
  t.push_status("Task queued.", t.created_at);
  return t;
}

class TaskRecordTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null store.
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened);
    store = *opened;
  }

  // The same copy is saved and then wrapped, so the record and the store start out equal; checks
  // of stored() against an earlier snapshot rely on that. A waiting task carries its question
  // twice, as an assistant turn and as the pending question tied to the current turn. Every
  // finished status, Completed included, gets an error text.
  std::shared_ptr<TaskRecord> record(TaskStatus status) {
    AgentTask task = make_task(status);
    if (status == TaskStatus::Waiting) {
      task.push_turn(models::Role::Assistant, "Which folder?", std::nullopt, std::nullopt,
                     task.created_at);
      models::PendingQuestion q;
      q.id = models::new_uuid();
      q.turn_id = task.turn_id;
      q.prompt = "Which folder?";
      task.pending_question = q;
    } else if (models::is_finished(status)) {
      task.error = "The model service could not be reached.";
      task.finish_message(task.created_at);
    }
    // A non-void function can't use ASSERT, so a failed save is reported and the record is still
    // returned.
    auto saved = store->update(task);
    EXPECT_TRUE(saved) << saved.error().message;
    return std::make_shared<TaskRecord>(task, store);
  }

  // Nothing puts the working writer back, so call this only after record() has saved what the test
  // needs.
  void fail_writes() { store->replace_writer(testing_support::full_disk); }

  // An id that isn't found fails the test but still returns an empty task, so the caller's
  // comparison runs on.
  AgentTask stored(const std::string& id) const {
    for (const AgentTask& t : store->snapshots())
      if (t.id == id) return t;
    ADD_FAILURE() << "not stored";
    return {};
  }

  // Members are destroyed in reverse order, so the directory must stay declared before the store
  // that was opened inside it.
  testing_support::TempDir dir;
  std::shared_ptr<storage::HistoryStore> store;
};

// The type follows from how the message begins, and the match is exact: "Clicking Send" is a tool
// call, but "Click" and "clicking Send" stay plain status events.
TEST_F(TaskRecordTest, AnEventIsSavedWithItsTypeAndATouch) {
  struct Case {
    const char* message;
    TaskEventKind type;
  } cases[] = {
      {"Clicking Send", TaskEventKind::ToolCall},
      {"Capturing the screen", TaskEventKind::ToolCall},
      {"Typing", TaskEventKind::ToolCall},
      {"Pressing Return", TaskEventKind::ToolCall},
      {"Scrolling down", TaskEventKind::ToolCall},
      {"Click", TaskEventKind::Status},
      {"clicking Send", TaskEventKind::Status},
      {"Looking for the file", TaskEventKind::Status},
  };
  // One record takes all eight cases, so its revision climbs from 1 to 9 and each pass compares
  // with the snapshot taken just before it.
  auto rec = record(TaskStatus::Running);
  for (const Case& c : cases) {
    const AgentTask before = rec->snapshot();
    ASSERT_TRUE(rec->event(c.message));
    const AgentTask after = rec->snapshot();
    EXPECT_EQ(after.events.back().message, c.message);
    EXPECT_EQ(after.events.back().type, c.type) << c.message;
    EXPECT_EQ(after.revision, before.revision + 1);
    EXPECT_GE(after.updated_at, before.updated_at);
    EXPECT_EQ(stored(after.id), after);
  }
  ASSERT_TRUE(rec->file_event("Saved file: notes.txt"));
  EXPECT_EQ(rec->snapshot().events.back().type, TaskEventKind::FileChange);
}

// The calls report success although they change nothing, so a late event on a finished task is not
// an error for its caller.
TEST_F(TaskRecordTest, AFinishedTaskTakesNoEvents) {
  auto rec = record(TaskStatus::Completed);
  const AgentTask before = rec->snapshot();
  EXPECT_TRUE(rec->event("Clicking Send"));
  EXPECT_TRUE(rec->commentary("more"));
  EXPECT_TRUE(rec->file_event("Saved file: x.txt"));
  EXPECT_EQ(rec->snapshot(), before);
}

// The error goes back to the caller and the snapshot stays equal, revision included: an event
// reaches memory only if its save went through.
TEST_F(TaskRecordTest, AFailedSaveLeavesTheTaskAsItWas) {
  auto rec = record(TaskStatus::Running);
  const AgentTask before = rec->snapshot();
  fail_writes();
  EXPECT_EQ(rec->event("Looking").error(), kSaveFailed);
  EXPECT_EQ(rec->commentary("words").error(), kSaveFailed);
  EXPECT_EQ(rec->snapshot(), before);
}

// A piece holds at most 1024 bytes and a call yields at most eight pieces, so 10,000 letters keep
// 8192 and lose the last 1808. With 1023 letters before a three-byte character, the character
// would end at byte 1026, so the cut falls at 1023 and the next piece has 3 + 2 = 5 bytes.
TEST_F(TaskRecordTest, CommentaryIsCutIntoPiecesAtCharacterBoundaries) {
  const std::string three_byte = "\u20ac";  // €
  struct Case {
    std::string name;
    std::string text;
    std::vector<size_t> sizes;
  } cases[] = {
      {"empty", "", {}},
      {"3,000 letters", std::string(3000, 'a'), {1024, 1024, 952}},
      {"10,000 letters", std::string(10000, 'a'), std::vector<size_t>(8, 1024)},
      {"a character across the mark", std::string(1023, 'a') + three_byte + "bc", {1023, 5}},
      {"a character one byte before the mark", std::string(1022, 'a') + three_byte, {1022, 3}},
  };
  for (const Case& c : cases) {
    auto rec = record(TaskStatus::Running);
    const size_t before = rec->snapshot().events.size();
    ASSERT_TRUE(rec->commentary(c.text)) << c.name;
    const AgentTask after = rec->snapshot();
    std::vector<size_t> sizes;
    std::string joined;
    for (size_t i = before; i < after.events.size(); ++i) {
      EXPECT_EQ(after.events[i].type, TaskEventKind::Commentary);
      sizes.push_back(after.events[i].message.size());
      joined += after.events[i].message;
    }
    EXPECT_EQ(sizes, c.sizes) << c.name;
    // Only a prefix is compared, because text beyond the eighth piece is dropped; the size check
    // above catches a piece that is too short.
    EXPECT_EQ(joined, c.text.substr(0, joined.size())) << c.name;
    // Each piece raises the revision by one, so 3,000 letters end at 4 and empty text stays at 1.
    EXPECT_EQ(after.revision, 1 + c.sizes.size()) << c.name;
  }
  // The piece after a cut starts with the character that did not fit.
  auto rec = record(TaskStatus::Running);
  ASSERT_TRUE(rec->commentary(std::string(1023, 'a') + three_byte));
  EXPECT_EQ(rec->snapshot().events.back().message, three_byte);
}

TEST_F(TaskRecordTest, CancelSavesTheCancelledTaskAfterTheFlag) {
  auto rec = record(TaskStatus::Running);
  {
    // The record is rebuilt from a changed copy so that cancel has a driving mark and a
    // half-finished answer to clear.
    AgentTask t = rec->snapshot();
    t.driving = true;
    t.live_response = models::LiveResponse{"Half an answer", ""};
    ASSERT_TRUE(store->update(t));
    rec = std::make_shared<TaskRecord>(t, store);
  }
  const AgentTask task = rec->cancel();
  EXPECT_TRUE(rec->cancellation()->is_cancelled());
  EXPECT_EQ(task.status, TaskStatus::Cancelled);
  EXPECT_FALSE(task.driving);
  EXPECT_FALSE(task.live_response);
  EXPECT_EQ(task.events.back().message, "Cancelled. No further computer actions will run.");
  EXPECT_EQ(task.turns.back().role, models::Role::Assistant);
  EXPECT_EQ(stored(task.id), task);

  // A finished task is given back as it is.
  EXPECT_EQ(rec->cancel(), task);
  // Cancelling a finished task must not raise its flag either.
  auto done = record(TaskStatus::Completed);
  const AgentTask finished = done->snapshot();
  EXPECT_EQ(done->cancel(), finished);
  EXPECT_FALSE(done->cancellation()->is_cancelled());
}

// A turn id that doesn't match gives a conflict and leaves both status and flag alone. Passing no
// id skips that comparison and cancels whichever turn is current.
TEST_F(TaskRecordTest, CancelForTurnCancelsOnlyTheCurrentTurn) {
  auto rec = record(TaskStatus::Waiting);
  const std::string turn = rec->snapshot().turn_id;
  EXPECT_EQ(rec->cancel_for_turn("an-older-turn").error(),
            AppError::conflict(
                "This conversation has a newer turn. The earlier cancellation was not applied."));
  EXPECT_EQ(rec->snapshot().status, TaskStatus::Waiting);
  EXPECT_FALSE(rec->cancellation()->is_cancelled());

  auto cancelled = rec->cancel_for_turn(turn);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, TaskStatus::Cancelled);
  EXPECT_FALSE(cancelled->pending_question);

  auto other = record(TaskStatus::Queued);
  auto any_turn = other->cancel_for_turn(std::nullopt);
  ASSERT_TRUE(any_turn);
  EXPECT_EQ(any_turn->status, TaskStatus::Cancelled);
}

// Unlike an event, a cancel is kept in memory when its save fails. The revision still goes up by
// one and the error field carries the save failure, but no event or turn is added.
TEST_F(TaskRecordTest, ACancelThatCannotBeSavedStillCancelsInMemory) {
  AgentTask driving = record(TaskStatus::Waiting)->snapshot();
  driving.driving = true;
  // This has to be saved before the writer is replaced, since the last check expects the store to
  // hold exactly this state.
  ASSERT_TRUE(store->update(driving));
  auto rec = std::make_shared<TaskRecord>(driving, store);
  const AgentTask before = rec->snapshot();
  fail_writes();
  const AgentTask task = rec->cancel();
  EXPECT_TRUE(rec->cancellation()->is_cancelled());
  EXPECT_EQ(task.status, TaskStatus::Cancelled);
  EXPECT_FALSE(task.pending_question);
  // Nothing drives the computer for a cancelled task, even when the history could not be saved.
  EXPECT_FALSE(task.driving);
  EXPECT_EQ(task.error, kSaveFailed.message);
  EXPECT_EQ(task.events, before.events);
  EXPECT_EQ(task.turns, before.turns);
  EXPECT_EQ(task.revision, before.revision + 1);
  EXPECT_EQ(stored(task.id), before);
}

// A waiting task keeps its question and its flag stays down, while queued and running tasks are
// cancelled and saved as interrupted.
TEST_F(TaskRecordTest, InterruptTouchesOnlyQueuedAndRunningTasks) {
  auto waiting = record(TaskStatus::Waiting);
  const AgentTask asking = waiting->snapshot();
  waiting->interrupt();
  EXPECT_EQ(waiting->snapshot(), asking);
  EXPECT_FALSE(waiting->cancellation()->is_cancelled());

  auto done = record(TaskStatus::Failed);
  const AgentTask failed = done->snapshot();
  done->interrupt();
  EXPECT_EQ(done->snapshot(), failed);

  for (TaskStatus status : {TaskStatus::Queued, TaskStatus::Running}) {
    auto rec = record(status);
    rec->interrupt();
    const AgentTask t = rec->snapshot();
    EXPECT_TRUE(rec->cancellation()->is_cancelled());
    EXPECT_EQ(t.status, TaskStatus::Interrupted);
    EXPECT_EQ(t.error,
              "This task was cut short when Ostrel quit. It will not resume automatically.");
    EXPECT_EQ(t.events.back().message, "Interrupted when the app stopped.");
    EXPECT_EQ(t.turns.back().role, models::Role::Assistant);
    EXPECT_EQ(stored(t.id), t);
  }

  // When the save fails, the storage message takes the place of the usual interruption text and no
  // event is added.
  auto unsaved = record(TaskStatus::Running);
  const AgentTask before = unsaved->snapshot();
  fail_writes();
  unsaved->interrupt();
  const AgentTask t = unsaved->snapshot();
  EXPECT_EQ(t.status, TaskStatus::Interrupted);
  EXPECT_EQ(t.error, kSaveFailed.message);
  EXPECT_EQ(t.events, before.events);
}

// The writer still works here, so a stored copy equal to the earlier snapshot shows that no save
// took place.
TEST_F(TaskRecordTest, StorageFailedMarksAnActiveTaskFailedWithoutSaving) {
  const AppError error = AppError::unavailable("The disk is full.");
  auto rec = record(TaskStatus::Running);
  const AgentTask before = rec->snapshot();
  rec->storage_failed(error);
  const AgentTask t = rec->snapshot();
  EXPECT_TRUE(rec->cancellation()->is_cancelled());
  EXPECT_EQ(t.status, TaskStatus::Failed);
  // The text is the given error's message followed by a fixed sentence.
  EXPECT_EQ(t.error, "The disk is full. No further work will run; this turn could not be saved.");
  EXPECT_EQ(t.events, before.events);
  EXPECT_EQ(stored(t.id), before);

  auto done = record(TaskStatus::Completed);
  const AgentTask finished = done->snapshot();
  done->storage_failed(error);
  // The flag goes up even for a finished task, which cancel would leave alone; only the task
  // itself is untouched.
  EXPECT_TRUE(done->cancellation()->is_cancelled());
  EXPECT_EQ(done->snapshot(), finished);
}

// The hook shares the cancellation object, so calling it is seen through the pointer the test
// kept.
TEST(CancelHook, CancelsItsCancellation) {
  auto cancellation = std::make_shared<agents::Cancellation>();
  agents::CancelHook hook{cancellation};
  hook();
  EXPECT_TRUE(cancellation->is_cancelled());
}

}  // namespace
