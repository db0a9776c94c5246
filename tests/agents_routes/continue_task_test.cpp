// Continuing a task through the registry: what a follow-up or an answer may continue, the
// consent and Not now window it settles, the live record it swaps in, and what a refusal leaves.

#include <limits>

#include "agents/job/job_ops.hpp"
#include "oneway/oneway.hpp"
#include "task_fixture.hpp"

namespace agents_routes_test {
namespace {

using models::FollowupAgent;
using models::QuestionPurpose;

// One `control` argument sets both switches, because control without the screen is refused with a
// 400. A test that wants that mismatch has to set `allow_control` on its own.
FollowupAgent followup(std::string prompt, bool control = false) {
  FollowupAgent f;
  f.prompt = std::move(prompt);
  f.allow_control = control;
  f.allow_screen = control;
  return f;
}

// The ids come from the snapshot passed in, not from the registry, so the same call made after the
// task has moved on yields a stale answer. Several tests use it that way. The task must hold a
// pending question, since it is dereferenced unchecked.
models::AnswerAgent answer_to(const AgentTask& task, std::string text, bool control = false) {
  return {task.turn_id, task.pending_question->id, std::move(text), control, control};
}

// Leaves the times out, so a test can compare the whole list at once and catch a missing, extra or
// misplaced line.
std::vector<std::string> event_messages(const AgentTask& task) {
  std::vector<std::string> out;
  for (const auto& e : task.events) out.push_back(e.message);
  return out;
}

using ContinueTask = TaskFixture;

TEST_F(ContinueTask, AFollowUpStartsANewRunOnAFreshRecordWithOnlyItsOwnEvents) {
  const AgentTask done = seed(task_in(TaskStatus::Completed));
  Agents& a = make();
  // Taken before the call, so the test still holds the earlier record once the registry has put
  // another in its place.
  auto old_record = *a.get(done.id);

  // The spaces around the prompt separate two paths: the stored user turn gets the trimmed text,
  // while the run is handed the prompt exactly as it was sent.
  auto continued =
      a.continue_task(done.id, followup("  Now the desktop too.  "), std::nullopt, std::nullopt);
  ASSERT_TRUE(continued) << continued.error().message;
  EXPECT_EQ(continued->status, TaskStatus::Queued);
  EXPECT_NE(continued->turn_id, done.turn_id);
  // The seeded task already carried "Task queued.", so a list of exactly one line shows that the
  // earlier events were dropped and not appended to.
  EXPECT_EQ(event_messages(*continued),
            std::vector<std::string>{"Follow-up queued. Previous actions will not be replayed."});
  // The earlier turn is closed with its assistant message before the new user turn.
  ASSERT_GE(continued->turns.size(), 3u);
  EXPECT_EQ(continued->turns[continued->turns.size() - 2].role, models::Role::Assistant);
  EXPECT_EQ(continued->turns.back().text, "Now the desktop too.");
  EXPECT_EQ(continued->turns.back().id, continued->turn_id);
  EXPECT_EQ(stored(done.id), *continued);

  // The run has to reach the gate before entry 0 of its requests and records may be read.
  gate.wait_started(1);
  EXPECT_EQ(gate.requests()[0].prompt, "  Now the desktop too.  ");
  EXPECT_EQ(gate.requests()[0].mode, TaskMode::Agent);
  auto new_record = *a.get(done.id);
  EXPECT_NE(new_record, old_record);
  EXPECT_EQ(gate.records()[0], new_record);
  // A follow-up leaves the finished record alone.
  EXPECT_FALSE(old_record->cancellation()->is_cancelled());
  // There are three permits in all. The run held at the gate keeps one for as long as it waits,
  // which leaves 2.
  EXPECT_EQ(a.free_permits(), 2u);
}

// One registry serves all the cases, which works because a refusal may change nothing. A case that
// slipped through would show up after the loop as a changed task, a missing permit or a started
// run.
TEST_F(ContinueTask, WhatMayContinueAndWhatIsRefused) {
  const AgentTask running = seed(task_in(TaskStatus::Running));
  const AgentTask waiting = seed(waiting_on(QuestionPurpose::Clarify));
  const AgentTask done = seed(task_in(TaskStatus::Failed));
  Agents& a = make();

  struct Case {
    const char* name;
    std::string id;
    FollowupAgent reply;
    std::optional<agents::AnswerIds> answer;
    uint16_t status;
    std::string message;
  };
  // The valid pair for the waiting task. The two stale cases each replace one half of it, so the
  // turn id and the question id are proved to be checked separately. The finished task gets its
  // own correct turn id, yet it has no question open that an answer could match.
  const agents::AnswerIds current{waiting.turn_id, waiting.pending_question->id};
  const std::vector<Case> cases{
      {"follow-up to a running task", running.id, followup("More."), std::nullopt, 409,
       "Wait for this task to finish or cancel it before sending a follow-up."},
      {"follow-up to a waiting task", waiting.id, followup("More."), std::nullopt, 409,
       "Wait for this task to finish or cancel it before sending a follow-up."},
      {"answer with an old turn id", waiting.id, followup("Yes."),
       agents::AnswerIds{models::new_uuid(), current.question_id}, 409,
       "This question changed or was closed. The answer was not applied."},
      {"answer to another question", waiting.id, followup("Yes."),
       agents::AnswerIds{current.turn_id, models::new_uuid()}, 409,
       "This question changed or was closed. The answer was not applied."},
      {"answer to a finished task", done.id, followup("Yes."),
       agents::AnswerIds{done.turn_id, models::new_uuid()}, 409,
       "This question changed or was closed. The answer was not applied."},
      {"unknown task", models::new_uuid(), followup("More."), std::nullopt, 404,
       "Background task not found."},
      {"blank reply", done.id, followup("   "), std::nullopt, 400,
       "Provide a task between 1 and 12,000 characters."},
      {"control without the screen", done.id,
       [] {
         // `followup` raises or clears both switches together, so control is raised here by hand
         // while the screen stays off.
         FollowupAgent f = followup("More.");
         f.allow_control = true;
         return f;
       }(),
       std::nullopt, 400, "Computer control requires screen sharing for this task."},
  };
  for (const auto& c : cases) {
    auto got = a.continue_task(c.id, c.reply, c.answer, std::nullopt);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().status, c.status) << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
  }
  // Equality covers the whole task, so a stray event, turn or revision left by a refusal would
  // fail here.
  EXPECT_EQ(stored(running.id), running);
  EXPECT_EQ(stored(waiting.id), waiting);
  EXPECT_EQ(stored(done.id), done);
  EXPECT_EQ(a.free_permits(), 3u);
  EXPECT_EQ(gate.started(), 0u);
}

// A running task would by itself be refused with a 409. Getting the 503 shows that the key is
// looked at before the state of the task. The key is made of a space and a tab, so it counts as
// blank without being empty.
TEST_F(ContinueTask, ABlankKeyIsRefusedFirst) {
  const AgentTask running = seed(task_in(TaskStatus::Running));
  Agents& a = make(30, " \t");
  auto got = a.continue_task(running.id, followup("More."), std::nullopt, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 503);
  EXPECT_EQ(got.error().message,
            "Add an OpenAI API key in Ostrel settings before continuing a task.");
}

TEST_F(ContinueTask, WithThreeRunsActiveAFollowUpIsRefusedAndTheTaskKeepsItsState) {
  const AgentTask done = seed(task_in(TaskStatus::Completed));
  Agents& a = make();
  // Three runs held at the gate use up the three permits, so the follow-up below finds none left.
  for (int i = 0; i < 3; ++i) {
    models::StartAgent r;
    r.prompt = "Task " + std::to_string(i);
    r.mode = TaskMode::Agent;
    ASSERT_TRUE(a.start_handed_off(r, std::nullopt));
  }
  gate.wait_started(3);
  auto record = *a.get(done.id);

  auto got = a.continue_task(done.id, followup("More."), std::nullopt, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 429);
  EXPECT_EQ(got.error().message,
            "Three tasks are already active. Wait for one to finish or cancel it.");
  EXPECT_EQ(stored(done.id), done);
  EXPECT_EQ(record->snapshot(), done);
  // The same record, not merely an equal one: the refusal has to come before the live record is
  // swapped.
  EXPECT_EQ(*a.get(done.id), record);

  // The follow-up after this needs the permit of the run that ends, so the test waits for that
  // end. Going on right after the release could still meet three active runs and a 429.
  gate.release_one();
  gate.wait_ended(1);
  EXPECT_TRUE(a.continue_task(done.id, followup("More."), std::nullopt, std::nullopt));
}

TEST_F(ContinueTask, AFailedSaveGivesThePermitBackAndChangesNothing) {
  const AgentTask done = seed(task_in(TaskStatus::Completed));
  Agents& a = make();
  auto record = *a.get(done.id);
  fail_writes();
  // Four attempts are one more than the three permits. If each failed save kept its permit, the
  // fourth attempt would be refused with 429 and not with 503.
  for (int i = 0; i < 4; ++i) {
    auto got = a.continue_task(done.id, followup("More."), std::nullopt, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, 503);
  }
  EXPECT_EQ(a.free_permits(), 3u);
  EXPECT_EQ(record->snapshot(), done);
  EXPECT_EQ(*a.get(done.id), record);
  EXPECT_EQ(gate.started(), 0u);

  // The same task continues once writing works again, so the failed attempts left it neither
  // marked as busy nor half continued.
  restore_writes();
  EXPECT_TRUE(a.continue_task(done.id, followup("More."), std::nullopt, std::nullopt));
}

TEST_F(ContinueTask, TheLinesOfAContinuationShareItsTime) {
  AgentTask failed = task_in(TaskStatus::Failed);
  failed.job.request = "Sort my downloads folder.";
  const AgentTask stored_task = seed(failed);
  Agents& a = make();
  auto retried = a.continue_task(stored_task.id, followup("Sort my downloads folder."),
                                 std::nullopt, std::nullopt);
  ASSERT_TRUE(retried) << retried.error().message;
  // A failed task asked for the same thing again counts as a retry, which puts its own line before
  // the usual follow-up line. Any other follow-up in this state would have one event.
  ASSERT_EQ(retried->events.size(), 2u);
  EXPECT_EQ(retried->events[0].message, "Trying again. Finished steps are checked, not repeated.");
  EXPECT_EQ(retried->events[1].message, "Follow-up queued. Previous actions will not be replayed.");
  // Both lines must carry one reading of the clock. Two separate readings could land in different
  // milliseconds and fail this from time to time.
  EXPECT_EQ(retried->events[0].at, retried->events[1].at);
  gate.wait_started(1);
}

TEST_F(ContinueTask, TheKindOfContinuationFollowsTheQuestionOrTheRepeatedRequest) {
  struct Case {
    const char* name;
    TaskStatus status;
    std::string request;  // the job's request
    std::optional<QuestionPurpose> answered;
    std::string reply;
    agents::ContinueKind kind;
  };
  using agents::NewRequest;
  using agents::NoContinuation;
  using agents::job::Continuation;
  // A repeat is judged word by word, ignoring case and the amount of white space. "  sort
  // MY\tdownloads\n folder. " still has the four words of the request, while "Sort mydownloads
  // folder." has three and is a new request. In the rows with an answered question its purpose
  // decides: the replies to Clarify and ComputerUse equal the request "x" and still give no
  // continuation.
  const std::vector<Case> cases{
      {"failed, same words in other spacing and case", TaskStatus::Failed,
       "Sort my downloads folder.", std::nullopt, "  sort MY\tdownloads\n folder. ",
       Continuation::Retry},
      {"cancelled, same text", TaskStatus::Cancelled, "Sort my downloads folder.", std::nullopt,
       "Sort my downloads folder.", Continuation::Retry},
      {"interrupted, same text", TaskStatus::Interrupted, "Sort my downloads folder.", std::nullopt,
       "Sort my downloads folder.", Continuation::Retry},
      {"completed, same text", TaskStatus::Completed, "Sort my downloads folder.", std::nullopt,
       "Sort my downloads folder.", NewRequest{}},
      {"failed, other words", TaskStatus::Failed, "Sort my downloads folder.", std::nullopt,
       "Sort my documents folder.", NewRequest{}},
      {"failed, the words run together", TaskStatus::Failed, "Sort my downloads folder.",
       std::nullopt, "Sort mydownloads folder.", NewRequest{}},
      {"failed, blank earlier request falls back to the last user turn", TaskStatus::Failed, "",
       std::nullopt, "sort my downloads folder.", Continuation::Retry},
      {"answer to keep going", TaskStatus::Waiting, "x", QuestionPurpose::KeepGoing, "Yes",
       Continuation::KeepGoing},
      {"answer to resume", TaskStatus::Waiting, "x", QuestionPurpose::Resume, "Resume",
       Continuation::Resume},
      {"answer to a clarifying question", TaskStatus::Waiting, "x", QuestionPurpose::Clarify, "x",
       NoContinuation{}},
      {"answer to the consent question", TaskStatus::Waiting, "x", QuestionPurpose::ComputerUse,
       "x", NoContinuation{}},
  };
  for (const auto& c : cases) {
    // The default prompt also becomes the task's one user turn. That turn is what the row with an
    // empty request falls back to, so its reply matches "Sort my downloads folder." and gives a
    // retry.
    AgentTask t = task_in(c.status);
    t.job.request = c.request;
    // The index tells the alternatives apart, which settles NewRequest and NoContinuation. Retry,
    // KeepGoing and Resume share one alternative, so the value has to be compared as well.
    EXPECT_EQ(agents::continuation_kind(t, c.answered, c.reply).index(), c.kind.index()) << c.name;
    if (auto* want = std::get_if<Continuation>(&c.kind)) {
      auto got = agents::continuation_kind(t, c.answered, c.reply);
      ASSERT_TRUE(std::holds_alternative<Continuation>(got)) << c.name;
      EXPECT_EQ(std::get<Continuation>(got), *want) << c.name;
    }
  }
  // Nothing to repeat: a blank request, no user turn and a blank prompt are never a retry.
  AgentTask blank = task_in(TaskStatus::Failed, " ");
  blank.job.request.clear();
  EXPECT_TRUE(std::holds_alternative<agents::NewRequest>(
      agents::continuation_kind(blank, std::nullopt, " ")));
}

// A no means something different for each purpose. Declining to keep going completes the task with
// a summary as its result, while declining to resume leaves it interrupted with an error text that
// invites another try.
TEST_F(ContinueTask, ANoToKeepGoingOrResumeEndsTheTaskWithoutARun) {
  const AgentTask keep = seed(waiting_on(QuestionPurpose::KeepGoing));
  const AgentTask resume = seed(waiting_on(QuestionPurpose::Resume));
  Agents& a = make();

  auto stopped = a.answer(keep.id, answer_to(keep, "no"));
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(stopped->status, TaskStatus::Completed);
  EXPECT_FALSE(stopped->pending_question);
  // The turn changes although nothing runs. This is what makes the repeated no at the end of the
  // test stale, so it gets a 409 and does not end the task twice.
  EXPECT_NE(stopped->turn_id, keep.turn_id);
  ASSERT_TRUE(stopped->result);
  // The summary is worked out again from the task as it was returned, so storing the result and
  // the closing turn must not alter what the summary says.
  EXPECT_EQ(*stopped->result, agents::job::stopped_summary(*stopped));
  EXPECT_EQ(stopped->events.back().message, "Stopped at your request. Nothing more will run.");
  // The user's no, then the closing assistant turn with the result.
  ASSERT_GE(stopped->turns.size(), 2u);
  EXPECT_EQ(stopped->turns[stopped->turns.size() - 2].text, "no");
  EXPECT_EQ(stopped->turns.back().role, models::Role::Assistant);
  EXPECT_EQ(stored(keep.id), *stopped);
  // The history and the live record are updated separately, so both are compared with the returned
  // task.
  EXPECT_EQ((*a.get(keep.id))->snapshot(), *stopped);

  auto left = a.answer(resume.id, answer_to(resume, "no"));
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_EQ(left->status, TaskStatus::Interrupted);
  EXPECT_EQ(left->error,
            "Left unfinished after Tarvik restarted. Try again or send a follow-up to continue.");
  EXPECT_EQ(left->events.back().message, "Left unfinished.");
  EXPECT_EQ(stored(resume.id), *left);

  EXPECT_EQ(gate.started(), 0u);
  EXPECT_EQ(a.free_permits(), 3u);

  // The same no again refers to a turn that is gone.
  auto again = a.answer(keep.id, answer_to(keep, "no"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 409);
  EXPECT_EQ(again.error().message,
            "This question changed or was closed. The answer was not applied.");
}

// A no to this question ends the task without a run, so the id check has to hold on that path too
// and not just for answers that start one.
TEST_F(ContinueTask, ANoWithAnOldTurnIdIsRefusedAndTheTaskWaitsOn) {
  const AgentTask keep = seed(waiting_on(QuestionPurpose::KeepGoing));
  Agents& a = make();
  models::AnswerAgent old = answer_to(keep, "no");
  // The question id stays correct, so the turn id alone causes the refusal.
  old.turn_id = models::new_uuid();
  auto got = a.answer(keep.id, old);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 409);
  EXPECT_EQ(got.error().message,
            "This question changed or was closed. The answer was not applied.");
  EXPECT_EQ(stored(keep.id), keep);
}

TEST_F(ContinueTask, AnAnswerReplacesTheWaitingRecordAndStopsTheOldOne) {
  const AgentTask waiting = seed(waiting_on(QuestionPurpose::Clarify));
  Agents& a = make();
  auto old_record = *a.get(waiting.id);

  auto continued = a.answer(waiting.id, answer_to(waiting, "The blue one."));
  ASSERT_TRUE(continued) << continued.error().message;
  EXPECT_EQ(continued->status, TaskStatus::Queued);
  EXPECT_FALSE(continued->pending_question);
  EXPECT_EQ(continued->turns.back().text, "The blue one.");

  // Unlike a finished record after a follow-up, the waiting record is cancelled when it is
  // replaced. Code that still holds it sees a cancelled task with no open question.
  EXPECT_TRUE(old_record->cancellation()->is_cancelled());
  const AgentTask old = old_record->snapshot();
  EXPECT_EQ(old.status, TaskStatus::Cancelled);
  EXPECT_FALSE(old.pending_question);
  // Only the new record is saved: the old one's cancel stays in memory.
  EXPECT_EQ(stored(waiting.id), *continued);
  EXPECT_NE(*a.get(waiting.id), old_record);

  // A second answer to the same question finds the new turn.
  auto second = a.answer(waiting.id, answer_to(waiting, "The red one."));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().status, 409);
  gate.wait_started(1);
  // Still one run after two answers: the refused one started nothing.
  EXPECT_EQ(gate.started(), 1u);
}

TEST_F(ContinueTask, AYesToAPlannedAccessGrantsItsLeaseAndANoDeclinesIt) {
  const AgentTask yes = seed(waiting_on(QuestionPurpose::Clarify));
  const AgentTask no = seed(waiting_on(QuestionPurpose::Clarify));
  Agents& a = make();
  using oneway::lease::LeaseKind;
  // Each lease is planned under the id of the task's open question, which ties the yes or no to
  // it. The purpose is plain Clarify, so the grant follows from the plan and not from the kind of
  // question.
  for (const AgentTask* t : {&yes, &no}) {
    a.services().one_way->leases().plan(
        t->id, {LeaseKind::Connector, "Mail", std::string("mail"), t->pending_question->id});
  }

  ASSERT_TRUE(a.answer(yes.id, answer_to(yes, "yes")));
  ASSERT_TRUE(a.answer(no.id, answer_to(no, "no")));
  const uint64_t now = models::now_ms();
  // Both states are checked for both tasks. A lease that is not covered could also be one nobody
  // has answered, so the declined mark is what proves that the no was recorded.
  EXPECT_TRUE(a.services().one_way->leases().covers(yes.id, LeaseKind::Connector, "mail", now));
  EXPECT_FALSE(a.services().one_way->leases().declined(yes.id, LeaseKind::Connector, "mail"));
  EXPECT_FALSE(a.services().one_way->leases().covers(no.id, LeaseKind::Connector, "mail", now));
  EXPECT_TRUE(a.services().one_way->leases().declined(no.id, LeaseKind::Connector, "mail"));
  // Both tasks go on to a run. Declining the access does not end the task.
  gate.wait_started(2);
}

class NotNowWindow : public TaskFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NotNowWindow, ANoToTheMouseAndKeyboardOpensItForTheSetMinutes) {
  const uint32_t minutes = GetParam();
  const AgentTask waiting = seed(waiting_on(QuestionPurpose::ComputerUse));
  Agents& a = make(minutes);

  // The end of the window is set from a clock reading made somewhere inside the call, so it is
  // held between two readings taken around it. For 240 minutes it must lie from `before` +
  // 14,400,000 to `after` + 14,400,000.
  const uint64_t before = models::now_ms();
  // The reply comes with both switches on, so control is missing from the result because of the
  // words "Not now" and not because the caller left it off.
  auto continued = a.answer(waiting.id, answer_to(waiting, "Not now", true));
  const uint64_t after = models::now_ms();
  ASSERT_TRUE(continued) << continued.error().message;
  EXPECT_FALSE(continued->allow_control);
  EXPECT_FALSE(continued->control_consent);
  if (minutes == 0) {
    EXPECT_FALSE(continued->job.not_now_until);
  } else {
    ASSERT_TRUE(continued->job.not_now_until);
    // The minutes are widened before the multiplication. In 32 bits the product would wrap from
    // 71,583 minutes upwards.
    EXPECT_GE(*continued->job.not_now_until, before + uint64_t{minutes} * 60'000);
    EXPECT_LE(*continued->job.not_now_until, after + uint64_t{minutes} * 60'000);
  }
  // The line about the refusal comes second, and it is there for 0 minutes too, when no window was
  // opened.
  EXPECT_EQ(event_messages(*continued),
            (std::vector<std::string>{"Follow-up queued. Previous actions will not be replayed.",
                                      agents::job::not_now_event(false)}));
  gate.wait_started(1);
  EXPECT_FALSE(gate.requests()[0].allow_control);
  EXPECT_TRUE(gate.requests()[0].allow_screen);
}

// 30 minutes is 1,800,000 ms; 0 opens no window but this run still goes without control.
INSTANTIATE_TEST_SUITE_P(Minutes, NotNowWindow, ::testing::Values(30u, 0u, 240u));

TEST_F(ContinueTask, AYesToTheMouseAndKeyboardGivesControlAndClosesTheWindow) {
  AgentTask waiting = waiting_on(QuestionPurpose::ComputerUse);
  // The largest possible end time cannot pass while the test runs, so the window can be gone
  // afterwards only because the answer cleared it.
  waiting.job.not_now_until = std::numeric_limits<uint64_t>::max();
  seed(waiting);
  Agents& a = make();
  auto continued = a.answer(waiting.id, answer_to(waiting, "Allow", true));
  ASSERT_TRUE(continued) << continued.error().message;
  EXPECT_TRUE(continued->allow_control);
  EXPECT_TRUE(continued->control_consent);
  EXPECT_FALSE(continued->job.not_now_until);
  EXPECT_EQ(event_messages(*continued),
            std::vector<std::string>{"Follow-up queued. Previous actions will not be replayed."});
}

TEST_F(ContinueTask, AnOpenNotNowWindowKeepsAFollowUpOffTheMouseAndKeyboard) {
  AgentTask done = task_in(TaskStatus::Completed);
  // Ten minutes ahead, long enough that the window is still open when the follow-up is judged.
  const uint64_t until = models::now_ms() + 600'000;
  done.job.not_now_until = until;
  seed(done);
  AgentTask lapsed = task_in(TaskStatus::Completed);
  // One second after the epoch, so this window ran out long ago although the field is still set.
  lapsed.job.not_now_until = 1'000;
  seed(lapsed);
  Agents& a = make();

  const std::string text = "Check the mail again.";
  // Stops the test if the text itself would lift the window, since the follow-up would then get
  // control for another reason and the checks below would mean nothing.
  ASSERT_FALSE(agents::job::lifts_not_now(text));
  // Control is asked for and withheld, but the follow-up is still accepted. The end of the window
  // stays as it was, so sending more follow-ups does not prolong it.
  auto held = a.continue_task(done.id, followup(text, true), std::nullopt, std::nullopt);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_FALSE(held->allow_control);
  EXPECT_EQ(held->job.not_now_until, until);
  EXPECT_EQ(event_messages(*held),
            (std::vector<std::string>{"Follow-up queued. Previous actions will not be replayed.",
                                      agents::job::not_now_event(true)}));

  // A window that ran out holds nothing back.
  auto free = a.continue_task(lapsed.id, followup(text, true), std::nullopt, std::nullopt);
  ASSERT_TRUE(free) << free.error().message;
  EXPECT_TRUE(free->allow_control);
  EXPECT_EQ(free->events.size(), 1u);
}

TEST_F(ContinueTask, AFollowUpThatLiftsTheNotNowClearsTheWindow) {
  AgentTask done = task_in(TaskStatus::Completed);
  const uint64_t until = models::now_ms() + 600'000;
  done.job.not_now_until = until;
  seed(done);
  Agents& a = make();

  const std::string text = "Go ahead and use my mouse.";
  auto got = a.continue_task(done.id, followup(text, true), std::nullopt, std::nullopt);
  ASSERT_TRUE(got) << got.error().message;
  // Whether these words lift it is the job texts' call; what lifting does is checked here.
  if (agents::job::lifts_not_now(text)) {
    EXPECT_TRUE(got->allow_control);
    EXPECT_FALSE(got->job.not_now_until);
    EXPECT_EQ(got->events.size(), 1u);
  } else {
    EXPECT_FALSE(got->allow_control);
    EXPECT_EQ(got->job.not_now_until, until);
  }
}

}  // namespace
}  // namespace agents_routes_test
