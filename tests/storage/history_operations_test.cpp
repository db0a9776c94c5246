/*
 * Runs the history store's update, helper, interview and onboarding operations against a real
 * history file and checks both what is accepted and what is refused. Refusals are judged by
 * capturing memory and file text before the call and comparing them afterwards; accepted changes
 * are often judged by parsing the file again and comparing it with the store's memory. The store
 * opened during set-up is shared by a test's steps, so each step builds on the records left by the
 * one before. The last tests swap the store's writer, or block the file's path, to make a write
 * fail before, at or after the rename, and put things right before checking recovery.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "storage/history_store.hpp"
#include "support/full_disk.hpp"

namespace {

using models::AgentTask;
using models::AppError;
using models::TaskStatus;
using storage::HistoryStore;
using storage_fixtures::kBaseTime;
using storage_fixtures::make_interview;
using storage_fixtures::make_summary;
using storage_fixtures::make_task;
using storage_fixtures::stored_helper;

// The store gives this same error for a write that failed and for records that contradict each
// other, such as a task gaining a file, so the error alone does not tell the two apart.
const AppError kSave = storage::save_failed();

// Each test gets a fresh fixture object and therefore its own store; the helpers below read that
// store, so they need it to be open.
class HistoryOperations : public storage_fixtures::StoreTest {
 protected:
  void SetUp() override {
    store = open_store();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // pointer without checking it again.
    ASSERT_TRUE(store);
  }

  // The state a failed operation must leave alone.
  struct Seen {
    std::vector<AgentTask> tasks;
    std::vector<helpers::Helper> helpers;
    std::vector<helpers::HelperInterview> interviews;
    onboarding::OnboardingProfile profile;
    // The raw text, not parsed records: a refused operation that rewrote the file with equal data
    // in another layout would still show up as a change.
    std::string file;
    // Defaulted, so a member added to the struct joins the comparison without further work.
    bool operator==(const Seen&) const = default;
  };
  // The parts are read by separate calls, not under one lock, so the result is one consistent
  // state only while no other thread is changing the store.
  Seen seen() const {
    return {store->snapshots(), store->helpers(), store->interviews(), store->onboarding(),
            read_history()};
  }

  // Callers must take `before` ahead of the operation. The operation itself runs while the
  // arguments are evaluated, so by the time the body starts it has finished and seen() shows its
  // effect.
  void expect_refused(const models::Status& result, const AppError& error, const Seen& before) {
    // A fatal failure returns from this helper, which keeps error() from being read on a success;
    // the calling test carries on.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
    EXPECT_TRUE(seen() == before);
  }

  // The store holds what the file holds.
  void expect_on_disk() {
    // Goes through the parser and History::from_json, so the comparison is between typed records
    // and also proves that the written file can be loaded again.
    auto parsed = models::json::parse(read_history());
    ASSERT_TRUE(parsed);
    auto disk = storage::History::from_json(*parsed);
    ASSERT_TRUE(disk) << disk.error().text();
    EXPECT_EQ(disk->tasks, store->snapshots());
    EXPECT_EQ(disk->helpers, store->helpers());
    EXPECT_EQ(disk->interviews, store->interviews());
    EXPECT_EQ(disk->onboarding, store->onboarding());
  }

  // Returns the record that was stored, so tests can refer to its id, slug and revision. It uses
  // EXPECT_TRUE because the fatal ASSERT macros need a function that returns void.
  helpers::Helper added_helper(std::string name = "Writer") {
    helpers::Helper h = stored_helper(std::move(name));
    EXPECT_TRUE(store->add_helper(h));
    return h;
  }

  std::shared_ptr<HistoryStore> store;
};

TEST_F(HistoryOperations, UpdateAppendsThenReplacesInPlace) {
  AgentTask first = make_task(TaskStatus::Running, kBaseTime + 2);
  AgentTask second = make_task(TaskStatus::Waiting, kBaseTime + 1);
  ASSERT_TRUE(store->update(first));
  ASSERT_TRUE(store->update(second));
  first.push_status("Reading the inbox.");
  // The same time the task was made with, so `first` stays newer than `second` and the expected
  // order below does not depend on the edit.
  first.touch(kBaseTime + 2);
  ASSERT_TRUE(store->update(first));
  auto tasks = store->snapshots();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0], first);
  EXPECT_EQ(tasks[1], second);
  EXPECT_EQ(store->retained_ids(), (std::set<std::string>{first.id, second.id}));
  expect_on_disk();
}

TEST_F(HistoryOperations, UpdateRefusals) {
  helpers::Helper helper = added_helper();
  helpers::Helper archived = stored_helper("Old");
  archived.archived = true;
  ASSERT_TRUE(store->add_helper(archived));
  AgentTask stored = make_task(TaskStatus::Running, kBaseTime, helper.id);
  ASSERT_TRUE(store->update(stored));

  struct Case {
    const char* name;
    std::function<AgentTask()> task;
    AppError error;
  };
  // The lambdas hold `helper`, `archived` and `stored` by reference and build their task when
  // called, inside the loop. Cases that start from `stored` keep its id and so test a replacement;
  // the ones using make_task test a new record.
  const std::vector<Case> cases = {
      {"new task with a file",
       [&] {
         AgentTask t = make_task(TaskStatus::Running, kBaseTime, helper.id);
         t.artifacts.push_back(make_summary(t, "abc"));
         return t;
       },
       kSave},
      {"stored task gaining a file",
       [&] {
         AgentTask t = stored;
         t.artifacts.push_back(make_summary(t, "abc"));
         return t;
       },
       kSave},
      {"new task of a missing helper",
       [&] { return make_task(TaskStatus::Running, kBaseTime, models::new_uuid()); },
       AppError::bad_request("The selected helper does not exist.")},
      {"new task of an archived helper",
       [&] { return make_task(TaskStatus::Running, kBaseTime, archived.id); },
       AppError::conflict(
           "This helper was archived before the new task started. Restore it to start new work.")},
      {"task failing its check",
       [&] {
         AgentTask t = stored;
         t.revision = 0;
         return t;
       },
       storage::limits_exceeded()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, before c.task() is built and passed to update().
    Seen before = seen();
    expect_refused(store->update(c.task()), c.error, before);
  }
  // The same new task without a helper is stored.
  AgentTask plain = make_task(TaskStatus::Running, kBaseTime);
  EXPECT_TRUE(store->update(plain));
}

TEST_F(HistoryOperations, UpdateOfAStoredTaskThatLostAFileIsRefused) {
  // Files only enter a task through commit_artifact; build one stored with a file on disk.
  helpers::Helper helper = stored_helper();
  storage::History h;
  h.helpers.push_back(helper);
  AgentTask task = make_task(TaskStatus::Completed, kBaseTime, helper.id);
  task.artifacts.push_back(make_summary(task, "abc"));
  // The file's record is listed both in its task and in the history's own list, and the task's
  // helper is stored too, so that the history agrees with itself when it is loaded.
  h.artifacts = task.artifacts;
  h.tasks.push_back(task);
  // Let go of the open store before the file is replaced by hand; the store opened afterwards
  // starts from the new content.
  store.reset();
  write_history(h);
  store = open_store();
  ASSERT_TRUE(store);

  AgentTask lost = task;
  lost.artifacts.clear();
  Seen before = seen();
  expect_refused(store->update(lost), kSave, before);
  // Same number of files and same id, but another name: the stored file records must match in
  // content, not just in count.
  AgentTask renamed = task;
  renamed.artifacts[0].name = "other.txt";
  expect_refused(store->update(renamed), kSave, before);
  // With the file list untouched, an ordinary change to the same task is accepted, so the two
  // refusals above come from the files.
  task.result = "Changed.";
  EXPECT_TRUE(store->update(task));
}

TEST_F(HistoryOperations, UpdateKeepsTheNewTaskAndDropsTheOldestFinished) {
  std::vector<AgentTask> finished;
  // Times run from kBaseTime + 10 for index 0 to kBaseTime + 59 for index 49, which fills the
  // history to its limit of 50.
  for (int i = 0; i < 50; ++i) {
    finished.push_back(make_task(TaskStatus::Completed, kBaseTime + 10 + i));
    ASSERT_TRUE(store->update(finished.back()));
  }
  // Older than all of them, yet it is the one being saved.
  AgentTask fresh = make_task(TaskStatus::Completed, kBaseTime);
  // The 51st task forces one out. By age alone it would be `fresh` at kBaseTime, but the task
  // being saved is exempt, so finished[0] at +10 goes and finished[1] at +11 stays.
  ASSERT_TRUE(store->update(fresh));
  auto ids = store->retained_ids();
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_TRUE(ids.contains(fresh.id));
  EXPECT_FALSE(ids.contains(finished[0].id));
  EXPECT_TRUE(ids.contains(finished[1].id));
  // Snapshots come newest first: the front is the task at +59, not the one saved last.
  EXPECT_EQ(store->snapshots().front().id, finished.back().id);
  expect_on_disk();
}

// Room is made by dropping finished tasks. Here all 50 stored ones are running and the only
// finished one is the task being saved, so nothing can be dropped and the update is refused,
// although that task is the newest.
TEST_F(HistoryOperations, UpdateBeyondFiftyUnfinishedChangesNothing) {
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(store->update(make_task(TaskStatus::Running, kBaseTime + i)));
  Seen before = seen();
  expect_refused(store->update(make_task(TaskStatus::Completed, kBaseTime + 100)), kSave, before);
}

TEST_F(HistoryOperations, AddHelperRefusals) {
  helpers::Helper first = added_helper();
  helpers::Helper same_slug = stored_helper();
  // Shares nothing with `first` on purpose except the slug, which is enough to count as an
  // existing identity.
  same_slug.slug = first.slug;
  helpers::Helper invalid = stored_helper();
  invalid.welcome_messages.clear();
  Seen before = seen();
  expect_refused(store->add_helper(same_slug),
                 AppError::bad_request("This helper identity already exists."), before);
  expect_refused(store->add_helper(first),
                 AppError::bad_request("This helper identity already exists."), before);
  expect_refused(store->add_helper(invalid),
                 AppError::bad_request("The helper identity exceeds its limits."), before);

  // Starts at 1 because `first` is already stored: 1 + 63 = 64. This also relies on the three
  // refused helpers above having added nothing.
  for (int i = 1; i < 64; ++i) added_helper();
  EXPECT_EQ(store->helpers().size(), 64u);
  before = seen();
  expect_refused(
      store->add_helper(stored_helper()),
      AppError::bad_request("The local helper limit is 64. No additional helper was created."),
      before);
}

TEST_F(HistoryOperations, UpdateHelperNeedsTheStoredRevisionAndKeepsItsIdentity) {
  helpers::Helper stored = stored_helper();
  stored.revision = 3;
  ASSERT_TRUE(store->add_helper(stored));
  const AppError stale = AppError::conflict("This helper changed. Your stale edit was not saved.");
  const AppError identity =
      AppError::bad_request("Editing a helper cannot replace its stable identity or introduction.");

  struct Case {
    const char* name;
    std::function<void(helpers::Helper&)> change;
    uint64_t expected;
    AppError error;
  };
  // The stored revision is 3 and each edit starts at 4, so the first cases break the numbering in
  // turn: 3 is not 3 + 1; 3 is 2 + 1 but 2 is not stored; and the largest value has no successor,
  // since adding one wraps to 0. The hue of 999 yields the limits error rather than the identity
  // error, which shows that the record's validity is checked before its identity.
  const std::vector<Case> cases = {
      {"new revision not one more", [](helpers::Helper& h) { h.revision = 3; }, 3, stale},
      {"stale expected revision", [](helpers::Helper& h) { h.revision = 3; }, 2, stale},
      {"largest expected revision",
       [](helpers::Helper& h) { h.revision = std::numeric_limits<uint64_t>::max(); },
       std::numeric_limits<uint64_t>::max(), stale},
      {"unknown helper", [](helpers::Helper& h) { h.id = models::new_uuid(); }, 3,
       AppError::not_found("Helper not found.")},
      {"slug", [](helpers::Helper& h) { h.slug = "helper-other"; }, 3, identity},
      {"createdAt", [](helpers::Helper& h) { h.created_at += 1; }, 3, identity},
      {"hue", [](helpers::Helper& h) { h.hue = 10; }, 3, identity},
      {"welcome messages", [](helpers::Helper& h) { h.welcome_messages = {"Hi."}; }, 3, identity},
      {"starter prompts", [](helpers::Helper& h) { h.starter_prompts.push_back("More"); }, 3,
       identity},
      {"invalid record", [](helpers::Helper& h) { h.hue = 999; }, 3,
       AppError::bad_request("The helper identity exceeds its limits.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpers::Helper edit = stored;
    edit.revision = 4;
    // Runs after the revision is set to 4, so a case can override it.
    c.change(edit);
    Seen before = seen();
    expect_refused(store->update_helper(edit, c.expected), c.error, before);
  }

  helpers::Helper edit = stored;
  edit.revision = 4;
  edit.name = "Letter writer";
  edit.instructions = "Keep it short.";
  edit.archived = true;
  ASSERT_TRUE(store->update_helper(edit, 3));
  // Comparing the whole list shows that the edit replaced the stored helper instead of being added
  // beside it.
  EXPECT_EQ(store->helpers(), std::vector<helpers::Helper>{edit});
  expect_on_disk();
}

TEST_F(HistoryOperations, SaveInterviewRevisionRules) {
  const AppError stale =
      AppError::conflict("This interview changed or ended. The late answer was not saved.");
  helpers::HelperInterview waiting = make_interview();
  Seen before = seen();
  // The second argument is the revision the caller believes is stored, and nullopt means not
  // stored yet. Naming revision 1 for an unknown interview is therefore stale.
  expect_refused(store->save_interview(waiting, 1, std::nullopt), stale, before);
  ASSERT_TRUE(store->save_interview(waiting, std::nullopt, std::nullopt));

  before = seen();
  // The opposite mistakes: claiming that a stored interview is new, then naming revision 2 while 1
  // is stored.
  expect_refused(store->save_interview(waiting, std::nullopt, std::nullopt), stale, before);
  expect_refused(store->save_interview(waiting, 2, std::nullopt), stale, before);

  // The interview ends by creating its helper.
  helpers::Helper helper = stored_helper();
  helpers::HelperInterview done =
      make_interview(helpers::InterviewStatus::completed, kBaseTime + 5, helper.id);
  // Taking over the waiting interview's id turns this into its next state, with revision 2
  // following the stored 1.
  done.id = waiting.id;
  done.revision = 2;
  helpers::HelperInterview wrong_helper = done;
  // The interview must point at the very helper handed over with it; a different id is refused and
  // neither record is stored.
  wrong_helper.helper_id = models::new_uuid();
  expect_refused(store->save_interview(wrong_helper, 1, helper), kSave, before);
  // Keeps the id that `done` points at, so the link is right and the refusal comes from the
  // helper's own limits.
  helpers::Helper bad = helper;
  bad.hue = 999;
  expect_refused(store->save_interview(done, 1, bad),
                 AppError::bad_request("The helper identity exceeds its limits."), before);
  // One call stores the ended interview and its new helper together, so there is no saved state in
  // which the interview names a missing helper.
  ASSERT_TRUE(store->save_interview(done, 1, helper));
  EXPECT_EQ(store->interviews(), std::vector<helpers::HelperInterview>{done});
  EXPECT_EQ(store->helpers(), std::vector<helpers::Helper>{helper});

  // Ended: no further answer is taken, whatever revision is named.
  before = seen();
  expect_refused(store->save_interview(done, 2, std::nullopt), stale, before);
  expect_on_disk();
}

TEST_F(HistoryOperations, SaveInterviewKeepsTwentyNewestFirst) {
  std::vector<helpers::HelperInterview> stored;
  for (int i = 0; i < 20; ++i) {
    stored.push_back(make_interview(helpers::InterviewStatus::waiting, kBaseTime + i));
    ASSERT_TRUE(store->save_interview(stored.back(), std::nullopt, std::nullopt));
  }
  auto held = store->interviews();
  EXPECT_EQ(held.front(), stored.back());
  EXPECT_EQ(held.back(), stored.front());

  Seen before = seen();
  // All 20 stored interviews are still waiting, so none may be dropped for a new one, even though
  // the new one would be the newest.
  expect_refused(
      store->save_interview(make_interview(helpers::InterviewStatus::waiting, kBaseTime + 100),
                            std::nullopt, std::nullopt),
      AppError::bad_request(
          "Finish or cancel an existing helper interview before starting another."),
      before);

  // Cancel one: the next new interview takes its place.
  helpers::HelperInterview cancelled =
      make_interview(helpers::InterviewStatus::cancelled, kBaseTime + 7);
  cancelled.id = stored[7].id;
  // Saved under the id of stored[7] with expected revision 1, so it replaces that interview rather
  // than counting as a 21st.
  ASSERT_TRUE(store->save_interview(cancelled, 1, std::nullopt));
  helpers::HelperInterview next = make_interview(helpers::InterviewStatus::waiting, kBaseTime + 50);
  ASSERT_TRUE(store->save_interview(next, std::nullopt, std::nullopt));
  held = store->interviews();
  ASSERT_EQ(held.size(), 20u);
  // At +50 the new interview is later than the remaining ones, which end at +19, so it comes
  // first, while the cancelled one is gone and the count is still 20.
  EXPECT_EQ(held.front(), next);
  EXPECT_TRUE(
      std::none_of(held.begin(), held.end(), [&](const auto& i) { return i.id == cancelled.id; }));
}

// Builds a skipped introduction with no open question. With helper ids it also gets a ready plan,
// including an aim line and one reason per helper; with none, the plan fields keep their defaults.
onboarding::OnboardingProfile planned(uint64_t revision, std::vector<std::string> helper_ids) {
  onboarding::OnboardingProfile p = onboarding::OnboardingProfile::default_profile();
  p.revision = revision;
  p.status = onboarding::OnboardingStatus::skipped;
  p.question.reset();
  p.helper_ids = std::move(helper_ids);
  // Reads the ids from the profile, since the parameter has just been moved from.
  if (!p.helper_ids.empty()) {
    p.plan_status = onboarding::PlanStatus::ready;
    p.aim_line = "Fewer letters to write.";
    for (const auto& id : p.helper_ids) p.why_lines.push_back({id, "Writes your letters."});
  }
  return p;
}

TEST_F(HistoryOperations, SaveOnboardingRules) {
  const AppError stale =
      AppError::conflict("Your introduction changed. The late result was not saved.");
  helpers::Helper helper = stored_helper();
  helpers::Helper other = stored_helper("Planner");
  Seen before = seen();
  expect_refused(store->save_onboarding(planned(2, {}), 2, {}), stale, before);  // stored is 1
  expect_refused(store->save_onboarding(planned(3, {}), 1, {}), stale, before);  // not one more
  // Helpers handed over must be named by the plan, and this plan names none.
  expect_refused(store->save_onboarding(planned(2, {}), 1, {helper}), kSave, before);
  helpers::Helper bad = helper;
  bad.hue = 999;
  // The plan does not name this helper either, yet the limits error is returned: helpers are
  // validated before they are matched with the plan.
  expect_refused(store->save_onboarding(planned(2, {}), 1, {bad}),
                 AppError::bad_request("The helper identity exceeds its limits."), before);
  expect_refused(store->save_onboarding(planned(2, {helper.id}), 1, {helper, other}), kSave,
                 before);  // `other` is not in the plan
  expect_refused(store->save_onboarding(planned(2, {helper.id}), 1, {}), kSave,
                 before);  // the planned helper does not exist
  onboarding::OnboardingProfile invalid = planned(2, {});
  // Revision 0 would also fail the one-more rule, but the error is about the profile, so the
  // profile's own check comes before the revision comparison.
  invalid.revision = 0;
  expect_refused(store->save_onboarding(invalid, 1, {}),
                 AppError::bad_request("The saved onboarding profile is invalid."), before);

  // The plan and the helper it names are stored by one call; the same plan without the helper was
  // refused above.
  ASSERT_TRUE(store->save_onboarding(planned(2, {helper.id}), 1, {helper}));
  EXPECT_EQ(store->onboarding(), planned(2, {helper.id}));
  EXPECT_EQ(store->helpers(), std::vector<helpers::Helper>{helper});
  expect_on_disk();

  // Once the plan is ready the introduction no longer changes, whatever the revisions.
  before = seen();
  expect_refused(store->save_onboarding(planned(3, {helper.id}), 2, {}), stale, before);
}

TEST_F(HistoryOperations, ConcurrentUpdatesAreAppliedOneAtATime) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // `t` is copied because the loop changes it while the threads run. The other captures are
    // references to objects that outlive the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        AgentTask task = make_task(TaskStatus::Running, kBaseTime + t * 100 + i);
        // Counted in an atomic instead of asserted, so a thread carries on after a failure and the
        // total is judged on the main thread.
        if (!store->update(task)) ++failures;
        task.status = TaskStatus::Completed;
        task.result = "Done.";
        task.finish_message();
        task.touch();
        // Saves the same task id a second time, so each task is first added and then replaced
        // while other threads write.
        if (!store->update(task)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // 4 threads with 10 tasks each make 40, below the limit of 50, so any missing task would be a
  // lost update and not one dropped for room.
  EXPECT_EQ(store->retained_ids().size(), 40u);
  expect_on_disk();
}

// ---- failed writes --------------------------------------------------------------------------

struct Operation {
  const char* name;
  std::function<models::Status(HistoryStore&)> run;
};

// Gives one valid call for each of the five operations. They expect a store that holds `saved` at
// its given revision and an onboarding profile still at revision 1. The lambdas copy what they
// need, because the list outlives this function's locals.
std::vector<Operation> operations(const AgentTask& task, const helpers::Helper& saved) {
  helpers::Helper edit = saved;
  edit.revision = saved.revision + 1;
  edit.name = "Renamed";
  return {
      {"update", [task](HistoryStore& s) { return s.update(task); }},
      {"add_helper", [](HistoryStore& s) { return s.add_helper(stored_helper("Another")); }},
      {"update_helper",
       [edit, saved](HistoryStore& s) { return s.update_helper(edit, saved.revision); }},
      {"save_interview",
       [](HistoryStore& s) {
         return s.save_interview(make_interview(), std::nullopt, std::nullopt);
       }},
      {"save_onboarding", [](HistoryStore& s) { return s.save_onboarding(planned(2, {}), 1, {}); }},
  };
}

TEST_F(HistoryOperations, AWriteThatFailsBeforeItsRenameChangesNothing) {
  helpers::Helper helper = added_helper();
  for (const Operation& op : operations(make_task(TaskStatus::Running), helper)) {
    SCOPED_TRACE(op.name);
    // Swapped after the helper was stored and again for every operation, since the end of each
    // round puts the real writer back.
    store->replace_writer(testing_support::full_disk);
    Seen before = seen();
    expect_refused(op.run(*store), kSave, before);
    EXPECT_EQ(store->error(), kSave.message);

    // The same operation succeeds once the disk takes writes again, and clears the error.
    store->replace_writer(store::write_atomic);
    // Repeating the identical call also shows that the refusal used nothing up: update_helper, for
    // instance, still finds the old revision in place.
    ASSERT_TRUE(op.run(*store));
    EXPECT_FALSE(store->error());
    expect_on_disk();
  }
}

TEST_F(HistoryOperations, AChangeThatWasNotSavedNeverReachesALaterWrite) {
  AgentTask task = make_task(TaskStatus::Running);
  ASSERT_TRUE(store->update(task));
  AgentTask refused = task;
  refused.result = "This answer was never saved.";
  refused.touch();
  store->replace_writer(testing_support::full_disk);
  ASSERT_FALSE(store->update(refused));
  store->replace_writer(store::write_atomic);
  // A write of another kind saves the history again. If the refused answer had stayed in memory,
  // this write would carry it into the file.
  ASSERT_TRUE(store->add_helper(stored_helper()));
  EXPECT_EQ(store->snapshots(), std::vector<AgentTask>{task});
  expect_on_disk();
}

TEST_F(HistoryOperations, AFailedRenameLeavesNoTemporaryFileAndTheHistoryAsItWas) {
  ASSERT_TRUE(store->update(make_task(TaskStatus::Running)));
  Seen before = seen();
  // A non-empty folder in the file's place: the rename over it fails.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "keep");
  // Checked piece by piece instead of with expect_refused, whose comparison includes the file's
  // text, while a folder now stands at that path.
  auto saved = store->update(make_task(TaskStatus::Queued));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kSave);
  EXPECT_EQ(store->snapshots(), before.tasks);
  EXPECT_EQ(store->error(), kSave.message);
  EXPECT_FALSE(store->flush());
  // Covers both failed attempts, the update and the flush: neither may leave its temporary file in
  // the data folder.
  for (const auto& entry : std::filesystem::directory_iterator(data()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();

  std::filesystem::remove_all(file());
  // With the path free again, flush writes what memory holds. The text equals the earlier file
  // exactly, so the queued task that was refused is not in it.
  EXPECT_TRUE(store->flush());
  EXPECT_FALSE(store->error());
  EXPECT_EQ(read_history(), before.file);
}

TEST_F(HistoryOperations, AWriteThatFailsAfterItsRenameAdoptsWhatIsOnDisk) {
  helpers::Helper helper = added_helper();
  for (const Operation& op : operations(make_task(TaskStatus::Running), helper)) {
    SCOPED_TRACE(op.name);
    // The new file is in place, only the folder sync failed.
    store->replace_writer([](const std::filesystem::path& path, std::string_view bytes) {
      auto written = store::write_atomic(path, bytes);
      if (!written) return written;
      return std::expected<void, store::WriteError>(std::unexpect, store::WriteError{EIO, true});
    });
    const std::string before = read_history();
    auto result = op.run(*store);
    ASSERT_FALSE(result);
    // The caller gets the same error as for a write that changed nothing, so this error does not
    // prove that the old state is still there.
    EXPECT_EQ(result.error(), kSave);
    EXPECT_EQ(store->error(), kSave.message);
    // Confirms that the new content did reach the file, without which the check that memory
    // matches the disk would prove little.
    EXPECT_NE(read_history(), before);
    store->replace_writer(store::write_atomic);
    expect_on_disk();  // memory and disk agree
  }
}

}  // namespace
