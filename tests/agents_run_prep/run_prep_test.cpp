/*
 * Checks how a stored task is made ready for its next run: progress lines become notes, a job cut
 * off by a restart becomes a question, each way of continuing resets its own fields, and named
 * passwords leave the saved notes. Most tests start from one sample job, cut off while running,
 * and change only the fields under test. The restore and clean-up tests use a history store in a
 * temporary directory and compare the returned task with the saved one. Event times relative to
 * the last user turn decide which lines can become notes.
 */
#include "agents/run_prep/run_prep.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "agents/job/job_ops.hpp"
#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"

namespace {

using agents::ContinueKind;
using agents::NewRequest;
using agents::NoContinuation;
using agents::job::Continuation;
using models::AgentTask;
using models::Role;
using models::TaskEvent;
using models::TaskEventKind;
using models::TaskStatus;

constexpr uint64_t kT0 = 1'700'000'000'000;

// Builds a job that meets the conditions for a resume question: Interrupted, started, no routine,
// and an assistant turn at the end. The restore tests break one of these at a time to show that
// each is needed.
AgentTask make_task(TaskStatus status = TaskStatus::Interrupted) {
  AgentTask t;
  t.id = models::new_uuid();
  t.status = status;
  t.prompt = "Tidy the invoices folder.";
  t.mode = models::TaskMode::Agent;
  t.model = "agent-model-1";
  t.created_at = t.updated_at = kT0;
  t.revision = 3;
  t.turn_id = models::new_uuid();
  t.push_turn(Role::User, t.prompt, std::nullopt, std::nullopt, kT0);
  // Restoring puts its question in place of this closing turn, so the turn count stays at two.
  t.push_turn(Role::Assistant, "[Previous request ended Interrupted.]", std::nullopt, std::nullopt,
              kT0 + 10);
  t.job.running_since = kT0 + 1;
  t.job.title = "Tidy invoices";
  t.error = "This task was cut short when Ostrel quit. It was not resumed or repeated.";
  // The event comes 5 ms after the user turn at kT0, so it counts as progress and ends up as a
  // note without its final full stop.
  t.push_status("Saving invoice-1.pdf.", kT0 + 5);
  return t;
}

TaskEvent event(uint64_t at, std::string message, TaskEventKind type = TaskEventKind::Status) {
  return {at, std::move(message), type};
}

TEST(ProgressLine, AcceptsWorkDoneSinceTheStart) {
  struct Case {
    TaskEvent event;
    bool progress;
  };
  // The start is 100 and is inclusive. A file change counts even when its words match no prefix,
  // while the other rows are judged by how the message begins. The match respects case and looks
  // only at the front, so "Capturing Saving " fails although the prefix occurs inside it.
  const std::vector<Case> cases = {
      {event(99, "Saving report.pdf", TaskEventKind::FileChange), false},  // before the start
      {event(100, "Renamed a file", TaskEventKind::FileChange), true},
      {event(100, "Clicking Send", TaskEventKind::ToolCall), true},
      {event(100, "Capturing the screen", TaskEventKind::ToolCall), false},
      {event(100, "Capturing Saving ", TaskEventKind::ToolCall), false},
      {event(100, "Saving notes.txt"), true},
      {event(100, "Saving"), false},  // shorter than the prefix "Saving "
      {event(100, "saving notes.txt"), false},
      {event(100, "Chrome: opening example.com", TaskEventKind::Commentary), true},
      {event(100, "Chrome: going to a page", TaskEventKind::Error), true},
      {event(100, "Chrome: clicking Buy"), true},
      {event(100, "Chrome: typing a name"), true},
      {event(100, "Chrome: uploading a file"), true},
      {event(100, "Chrome: reading"), false},
      {event(100, "Calling the selected tool"), true},
      {event(100, "Reading the web page"), true},
      {event(100, "Setting how this job repeats"), true},
      {event(100, "Working on the task."), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agents::is_progress_line(c.event, 100), c.progress) << c.event.message;
}

// note_recent_steps starts from the last user turn, here kT0 + 100, drops lines that are not
// progress and keeps the newest ten. Fifteen lines qualify: 14 receipts and one browser step. The
// first five receipts fall away, which leaves receipts 6 to 14 and the browser step, in event
// order.
TEST(RecentSteps, TheLastTenProgressLinesSinceTheLastUserTurnBecomeNotes) {
  AgentTask t = make_task();
  t.events.clear();
  t.job.progress.clear();
  t.events.push_back(event(kT0 - 1, "Saving old-file.txt."));  // before the last user turn
  const uint64_t asked = kT0 + 100;
  t.push_turn(Role::User, "And the receipts too.", std::nullopt, std::nullopt, asked);
  t.push_turn(Role::Assistant, "On it.", std::nullopt, std::nullopt, asked + 1);
  for (int i = 1; i <= 14; ++i) {
    t.events.push_back(event(asked + i, "Saving receipt-" + std::to_string(i) + ".pdf."));
    t.events.push_back(event(asked + i, "Working on the task."));
  }
  t.events.push_back(event(asked + 20, "Chrome: opening the bank...", TaskEventKind::Status));

  agents::note_recent_steps(t);

  std::vector<std::string> expected;
  for (int i = 6; i <= 14; ++i) expected.push_back("Saving receipt-" + std::to_string(i) + ".pdf");
  expected.push_back("Chrome: opening the bank");
  EXPECT_EQ(t.job.progress, expected);
}

// With no user turn there is no start to measure from, so even an event at time 0 becomes a note.
TEST(RecentSteps, WithoutAUserTurnEveryProgressLineCounts) {
  AgentTask t = make_task();
  t.turns.clear();
  t.events = {event(0, "Saving a.txt"), event(5, "Saving b.txt.")};
  t.job.progress.clear();
  agents::note_recent_steps(t);
  EXPECT_EQ(t.job.progress, (std::vector<std::string>{"Saving a.txt", "Saving b.txt"}));
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened);
    history = *opened;
  }
  AgentTask stored(const AgentTask& t) {
    EXPECT_TRUE(history->update(t));
    return t;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the store before the
  // directory goes.
  testing_support::TempDir dir;
  std::shared_ptr<storage::HistoryStore> history;
};

TEST_F(RestoreTest, AJobCutOffWhileRunningWaitsForAResumeAnswer) {
  const AgentTask before = stored(make_task());

  const AgentTask after = agents::restore_interrupted(before, *history);

  EXPECT_EQ(after.status, TaskStatus::Waiting);
  ASSERT_TRUE(after.pending_question);
  EXPECT_EQ(after.pending_question->purpose, models::QuestionPurpose::Resume);
  EXPECT_EQ(after.pending_question->turn_id, before.turn_id);
  EXPECT_EQ(after.turns.size(), before.turns.size());
  EXPECT_EQ(after.turns.back().text,
            "Tarvik closed while this job was working. Pick it up where it left off? Finished "
            "steps won't be repeated.\nOptions: Resume; Leave it");
  EXPECT_EQ(after.turns.back().role, Role::Assistant);
  EXPECT_FALSE(after.job.running_since);
  EXPECT_FALSE(after.error);
  EXPECT_FALSE(after.result);
  EXPECT_FALSE(after.live_response);
  EXPECT_FALSE(after.driving);
  EXPECT_EQ(after.events.back().message,
            "Tarvik restarted while this job was working. It can resume when you're ready.");
  EXPECT_EQ(after.job.progress, std::vector<std::string>{"Saving invoice-1.pdf"});
  // Exactly one step up: the status, the question, the notes and the event are all part of a
  // single saved change.
  EXPECT_EQ(after.revision, before.revision + 1);

  const auto kept = history->snapshots();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front(), after);
}

// Each of the four tasks misses one condition: it belongs to a routine, has no start time, ends
// with the user's turn, or is Failed instead of Interrupted. One miss is enough for the task to
// come back unchanged.
TEST_F(RestoreTest, LeavesAloneWhatWasNotAJobCutOffWhileRunning) {
  AgentTask routine = make_task();
  routine.routine_id = "routine-1";
  AgentTask not_running = make_task();
  not_running.job.running_since.reset();
  AgentTask user_last = make_task();
  user_last.turns.pop_back();
  AgentTask failed = make_task(TaskStatus::Failed);

  for (const AgentTask& t : {routine, not_running, user_last, failed}) {
    stored(t);
    EXPECT_EQ(agents::restore_interrupted(t, *history), t);
  }
  for (const auto& t : history->snapshots()) EXPECT_NE(t.status, TaskStatus::Waiting);

  // A task without turns has no last turn to inspect, so that must be checked before the end of
  // the list is read.
  AgentTask no_turns = make_task();
  no_turns.turns.clear();
  EXPECT_EQ(agents::restore_interrupted(no_turns, *history), no_turns);
}

TEST_F(RestoreTest, AFailedSaveKeepsTheTaskAsStored) {
  const AgentTask before = stored(make_task());
  // The writer is swapped only after the first save, which has to succeed. With the question
  // unsaved, the task is returned as it was and the store still shows its earlier state.
  history->replace_writer(testing_support::full_disk);
  EXPECT_EQ(agents::restore_interrupted(before, *history), before);
  EXPECT_EQ(history->snapshots().front(), before);
}

// Each row starts from the same job, filled with values that differ from their cleared state, and
// lists what must be left after continue_job.
TEST(ContinueJob, EachKindPreparesTheJobForItsRun) {
  struct Case {
    std::string name;
    ContinueKind kind;
    std::string text;
    std::optional<std::string> event;  // the status line added, if any
    bool consent_after;
    uint32_t segment_after;
    std::optional<Continuation> continuation_after;
    bool rule_added;
    uint32_t steps_after = 9;  // a retry counts its steps afresh; the others keep them
  };
  const std::string rule = "Put the receipts in the blue folder from now on";
  // Resume and KeepGoing clear control_consent and turn the user's text into a rule, unless it is
  // a plain word such as "continue" or "no". Retry sets segment and steps to 0. The label "part 4"
  // is segment 3 plus one, while the stored segment stays at 3 because it is not advanced here.
  const std::vector<Case> cases = {
      {"resume", Continuation::Resume, "continue", "Resuming where it left off.", false, 3,
       Continuation::Resume, false},
      {"resume with a rule", Continuation::Resume, rule, "Resuming where it left off.", false, 3,
       Continuation::Resume, true},
      {"keep going", Continuation::KeepGoing, rule, "Keeping going: part 4.", false, 3,
       Continuation::KeepGoing, true},
      {"keep going, a plain no", Continuation::KeepGoing, "no", "Keeping going: part 4.", false, 3,
       Continuation::KeepGoing, false},
      {"retry", Continuation::Retry, rule,
       "Trying again. Finished steps are checked, not repeated.", true, 0, Continuation::Retry,
       false, 0},
      {"run on", Continuation::RunOn, rule, std::nullopt, true, 3, Continuation::RunOn, false},
      {"none", NoContinuation{}, rule, std::nullopt, true, 3, std::nullopt, false},
  };
  for (const auto& c : cases) {
    AgentTask t = make_task(TaskStatus::Failed);
    t.events.clear();
    t.control_consent = true;
    t.job.segment = 3;
    t.job.steps = 9;
    t.job.safety_stop = true;
    // An earlier continuation is present, so the row without one shows that it is cleared, not
    // merely left unset.
    t.job.continuation = Continuation::KeepGoing;
    t.job.unattended_since = kT0;
    t.job.unattended_parts = 2;

    agents::continue_job(t, c.kind, c.text, std::nullopt);

    SCOPED_TRACE(c.name);
    if (c.event) {
      ASSERT_EQ(t.events.size(), 1u);
      EXPECT_EQ(t.events.front().message, *c.event);
      EXPECT_EQ(t.events.front().type, TaskEventKind::Status);
    } else {
      EXPECT_TRUE(t.events.empty());
    }
    EXPECT_EQ(t.control_consent, c.consent_after);
    EXPECT_EQ(t.job.segment, c.segment_after);
    EXPECT_EQ(t.job.steps, c.steps_after);
    EXPECT_EQ(t.job.continuation, c.continuation_after);
    EXPECT_EQ(!t.job.brief.rules.empty(), c.rule_added);
    if (c.rule_added) {
      EXPECT_EQ(t.job.brief.rules.back(), c.text);
    }
    if (std::holds_alternative<Continuation>(c.kind)) {
      EXPECT_FALSE(t.job.safety_stop);
    }
    EXPECT_FALSE(t.job.running_since);
    EXPECT_FALSE(t.job.unattended_since);
    EXPECT_EQ(t.job.unattended_parts, 0u);
  }
}

// A new request starts the job over: part count, notes and continuation go, and the text becomes
// the request. A title is made only when there is none, so the second job keeps "Tidy invoices".
TEST(ContinueJob, ANewRequestReplacesTheJobsRequestAndTitlesAnUntitledJob) {
  AgentTask t = make_task(TaskStatus::Completed);
  t.job.title.clear();
  t.job.segment = 5;
  t.job.progress = {"Saving a.txt"};
  t.job.continuation = Continuation::KeepGoing;

  agents::continue_job(t, NewRequest{}, "Draft the quarterly letter", std::nullopt);

  EXPECT_FALSE(t.job.title.empty());
  EXPECT_EQ(t.job.request, "Draft the quarterly letter");
  EXPECT_EQ(t.job.segment, 0u);
  EXPECT_TRUE(t.job.progress.empty());
  EXPECT_FALSE(t.job.continuation);
  EXPECT_FALSE(t.job.running_since);

  AgentTask titled = make_task(TaskStatus::Completed);
  agents::continue_job(titled, NewRequest{}, "Draft the quarterly letter", std::nullopt);
  EXPECT_EQ(titled.job.title, "Tidy invoices");
}

}  // namespace

namespace {

// The password is learnt from the user's turn in the first task but is searched for in the other
// tasks too, as the second one has no turn that names it. A rule or note that contains it is
// dropped whole, not blanked out.
TEST_F(RestoreTest, StoredSecretsLeaveTheBriefsAndNotesOfEveryTaskThatHoldsThem) {
  // The user named a password in one task; its brief and notes kept it, and a later job of the
  // same helper inherited the rule.
  AgentTask named = make_task(TaskStatus::Completed);
  named.push_turn(Role::User, "My password is tulip42. Log in for me.", std::nullopt, std::nullopt,
                  kT0 + 20);
  named.job.brief.rules = {"Type tulip42 at the sign-in", "Keep receipts"};
  named.job.progress = {"Signed in with tulip42", "Opened the invoices"};
  AgentTask inherited = make_task(TaskStatus::Completed);
  // The trailing ellipsis makes this rule differ from the first task's, so a search for equal
  // rules would not find it; the password inside it has to match.
  inherited.job.brief.rules = {"Type tulip42 at the sign-in…", "Answer in French"};
  AgentTask clean = make_task(TaskStatus::Completed);
  clean.job.brief.rules = {"Keep receipts"};
  for (const auto* t : {&named, &inherited, &clean}) stored(*t);

  const auto cleaned = agents::clean_stored_secrets({named, inherited, clean}, *history);
  ASSERT_EQ(cleaned.size(), 3u);
  EXPECT_EQ(cleaned[0].job.brief.rules, std::vector<std::string>{"Keep receipts"});
  EXPECT_EQ(cleaned[0].job.progress, std::vector<std::string>{"Opened the invoices"});
  EXPECT_EQ(cleaned[0].revision, named.revision + 1);
  // The clean-up counts as a revision but not as activity: the time of the last update stays.
  EXPECT_EQ(cleaned[0].updated_at, named.updated_at);
  EXPECT_EQ(cleaned[1].job.brief.rules, std::vector<std::string>{"Answer in French"});
  EXPECT_EQ(cleaned[1].revision, inherited.revision + 1);
  // A task with nothing to clean is left as it was, unsaved.
  EXPECT_EQ(cleaned[2], clean);

  // The changed tasks were saved as cleaned.
  for (const auto& t : history->snapshots()) {
    if (t.id == named.id) {
      EXPECT_EQ(t, cleaned[0]);
    } else if (t.id == inherited.id) {
      EXPECT_EQ(t, cleaned[1]);
    } else if (t.id == clean.id) {
      EXPECT_EQ(t, clean);
    }
  }
}

}  // namespace
