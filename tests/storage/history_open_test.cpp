/*
 * Checks what HistoryStore::open does with whatever it finds in the data folder: nothing, a link,
 * an older version, a damaged file or records that break a rule. A successful opening writes the
 * history back in the current form, which these tests see by comparing the file with a fresh
 * serialization. A refused one has to leave the file byte for byte as it was, and expect_refused
 * checks that together with the error. Tasks that were queued or running are changed to
 * interrupted on the way in, while waiting and finished ones are kept. Most tests write the file
 * first and then open the store through the fixture.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "support/set_aside.hpp"

#include "artifacts/artifact_rules.hpp"
#include "fixtures.hpp"
#include "storage/history_store.hpp"

namespace {

using models::AgentTask;
using models::TaskStatus;
using storage::History;
using storage::HistoryStore;
using storage_fixtures::kBaseTime;
using storage_fixtures::make_interview;
using storage_fixtures::make_summary;
using storage_fixtures::make_task;
using storage_fixtures::stored_helper;

const std::string kSave = storage::save_failed().message;
const std::string kInvalid = "Ostrel task history is invalid. Existing history was preserved.";
const std::string kUnsupported =
    "Ostrel task history uses an unsupported format. Existing history was preserved.";
const std::string kTooLarge =
    "Ostrel task history exceeds its size limit. Existing history was preserved.";

class HistoryOpen : public storage_fixtures::StoreTest {
 protected:
  // Opening must fail with this error and leave the file exactly as it was.
  void expect_refused(const std::string& message, uint16_t status = 503) {
    // The file has to exist beforehand, since its bytes are taken now and compared after the
    // failed opening.
    const std::string before = read_history();
    auto opened = HistoryStore::open(data());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, message);
    EXPECT_EQ(opened.error().status, status);
    EXPECT_EQ(read_history(), before);
  }
};

TEST_F(HistoryOpen, MissingFileStartsEmptyAndIsWritten) {
  auto store = open_store();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->snapshots().empty());
  EXPECT_TRUE(store->helpers().empty());
  EXPECT_TRUE(store->interviews().empty());
  EXPECT_EQ(store->onboarding(), onboarding::OnboardingProfile::default_profile());
  EXPECT_FALSE(store->error());

  const std::string profile =
      models::json::dump(onboarding::OnboardingProfile::default_profile().to_json());
  // Empty lists are written out too, and the version comes first. The other tests that edit
  // history text rely on this order.
  EXPECT_EQ(read_history(),
            "{\"version\":6,\"artifacts\":[],\"tasks\":[],\"helpers\":[],"
            "\"interviews\":[],\"onboarding\":" +
                profile + "}");
  struct stat st {};
  ASSERT_EQ(::stat(data().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: full access for the owner and none
  // for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(HistoryOpen, MakesAnExistingFolderPrivate) {
  std::filesystem::create_directories(data());
  // The mode is set explicitly because the one given at creation depends on the process's umask.
  ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
  ASSERT_TRUE(open_store());
  struct stat st {};
  ASSERT_EQ(::stat(data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(HistoryOpen, RefusesADataFolderThatIsNotAbsoluteBeforeMakingAnything) {
  const std::string relative = "ostrel-relative-" + models::new_uuid();
  // The empty path, a bare name and one starting with "./" are all relative. The fresh id in the
  // name means that a folder found afterwards could only have been made by the opening.
  for (const std::string& dir : {std::string(), relative, "./" + relative}) {
    auto opened = HistoryStore::open(dir);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), models::AppError::bad_request(
                                  "Ostrel dataDir must be an absolute app-owned directory."));
    EXPECT_FALSE(std::filesystem::exists(relative));
  }
}

TEST_F(HistoryOpen, FolderThatCannotBeMadeGivesTheSaveText) {
  // A plain file stands where a parent folder is needed, so nothing can be created below it.
  testing_support::write_file(dir_ / "plain", "x");
  std::string with_nul = (dir_ / "a").string();
  // The NUL is appended to a std::string, as a literal would end there. System calls stop at it as
  // well, so a path passed on unchecked would create "a", which the last check looks for.
  with_nul += '\0';
  with_nul += "b";
  for (const std::filesystem::path& dir :
       {dir_ / "plain" / "data", std::filesystem::path(with_nul)}) {
    auto opened = HistoryStore::open(dir);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), storage::save_failed());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
}

TEST_F(HistoryOpen, ReadsAFileOfExactlyTheLimitAndRefusesOneByteMore) {
  std::string bytes = *storage::serialize(History{});
  bytes.resize(storage::kMaxHistoryBytes, ' ');  // white space may follow the record
  write_history(bytes);
  ASSERT_TRUE(open_store());
  // The padding is gone: the opening wrote the record back without the spaces.
  EXPECT_EQ(read_history(), *storage::serialize(History{}));

  bytes += ' ';
  write_history(bytes);
  expect_refused(kTooLarge);
}

TEST_F(HistoryOpen, AFileThatCannotBeReadGivesTheSaveText) {
  // Creating a folder below the file's path turns that path into a folder, which can be found but
  // not read as a file.
  std::filesystem::create_directories(file() / "inside");
  auto opened = HistoryStore::open(data());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), storage::save_failed());
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

// The file is read through a symbolic link. A link that leads nowhere opens as the first run's
// history, and the write of the opening keeps the link aside rather than replacing it; a link
// that loops, or leads to a folder, cannot be read and stops the opening with the link in place.
// The link's target is never written to.
TEST_F(HistoryOpen, ALinkIsReadThroughAndOneThatLeadsNowhereIsKeptAside) {
  namespace fs = std::filesystem;
  History one;
  one.tasks.push_back(make_task(TaskStatus::Completed));
  const std::string one_task = *storage::serialize(one);
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> make;  // what the link points at, made in `data`
    std::string target;                              // the link's target, relative to `data`
    std::optional<size_t> tasks;                     // none: the opening fails with the save text
    bool kept_aside = false;                         // whether the link is moved aside
  } cases[] = {
      {"a link to a history",
       [&](const fs::path& d) { testing_support::write_file(d / "elsewhere.json", one_task); },
       "elsewhere.json", 1u},
      {"a link to nothing", [](const fs::path&) {}, "missing.json", 0u, true},
      {"a link to itself", [](const fs::path&) {}, "tasks.json", std::nullopt},
      {"a link to a folder", [](const fs::path& d) { fs::create_directory(d / "folder"); },
       "folder", std::nullopt},
  };
  // Each case on its own, so that one that fails does not hide the next.
  const auto check = [&](const Case& c) {
    // Starts with an empty folder, so that a link or a copy set aside by one case is not counted
    // in the next.
    fs::remove_all(data());
    fs::create_directories(data());
    c.make(data());
    // A relative target is resolved from the folder that holds the link, so each one points inside
    // the data folder.
    fs::create_symlink(c.target, file());
    // A lambda, so that the folder is listed when it is called, after the opening, and not here.
    const auto aside = [&] { return testing_support::set_aside_copies(data(), "tasks.json"); };
    auto opened = HistoryStore::open(data());
    if (!c.tasks) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), storage::save_failed());
      // symlink_status looks at the link itself; a plain status would follow it and say nothing
      // about whether it is still there.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
      EXPECT_TRUE(aside().empty());
      return;
    }
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*opened)->snapshots().size(), *c.tasks);
    // The opening wrote a regular file in the link's place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    // Only the case with a real history has a target file to compare; its bytes must be the ones
    // put there before the opening.
    if (c.tasks == 1u) {
      EXPECT_EQ(testing_support::read_file(data() / c.target), one_task);
    }
    testing_support::expect_link_set_aside(aside(), c.kept_aside, c.target);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST_F(HistoryOpen, AWorkspaceThatCannotBeOpenedStopsTheOpening) {
  // The history is valid, so the refusal can only come from the workspace, and the file must still
  // not be rewritten.
  write_history(History{});
  testing_support::write_file(data() / "workspace", "not a folder");
  expect_refused(artifacts::file_error().message);
}

// The members are placed straight after the task list, so a non-empty argument has to begin with a
// comma.
std::string history_with(std::string_view members) {
  return "{\"version\":6,\"tasks\":[]" + std::string(members) + "}";
}

TEST_F(HistoryOpen, RefusesFilesThatAreNotAHistory) {
  const std::string task = models::json::dump(make_task(TaskStatus::Completed).to_json());
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  std::string tasks51 = "{\"version\":6,\"tasks\":[";
  // Writes the same record 51 times, with a comma before each but the first. They also share one
  // id, yet the error expected is the one for the count.
  for (int i = 0; i < 51; ++i) tasks51 += (i ? "," : "") + task;
  tasks51 += "]}";
  // Two kinds of refusal are told apart. Text that cannot be read as a history is invalid, and
  // that includes a version of -1 or one given as a string; a whole-number version outside 1 to 6,
  // or a task too many, is unsupported.
  const std::vector<Case> cases = {
      {"not JSON", "{\"version\":6,", kInvalid},
      {"empty file", "", kInvalid},
      {"not an object", "[]", kInvalid},
      {"no tasks", "{\"version\":6}", kInvalid},
      {"no version", "{\"tasks\":[]}", kInvalid},
      {"extra key", history_with(",\"extra\":1"), kInvalid},
      {"repeated key", history_with(",\"helpers\":[],\"helpers\":[]"), kInvalid},
      {"wrong type", "{\"version\":\"6\",\"tasks\":[]}", kInvalid},
      {"negative version", "{\"version\":-1,\"tasks\":[]}", kInvalid},
      {"trailing content", history_with("") + " x", kInvalid},
      {"bad task", "{\"version\":6,\"tasks\":[{\"id\":\"x\"}]}", kInvalid},
      {"helper with an unknown key",
       history_with(",\"helpers\":[" + models::json::dump([] {
                      auto v = stored_helper().to_json();
                      // One unknown member inside a nested record is enough to refuse the whole
                      // file.
                      v["colour"] = "red";
                      return v;
                    }()) +
                    "]"),
       kInvalid},
      {"null onboarding", history_with(",\"onboarding\":null"), kInvalid},
      {"version 0", "{\"version\":0,\"tasks\":[]}", kUnsupported},
      {"version 7", "{\"version\":7,\"tasks\":[]}", kUnsupported},
      {"51 tasks", tasks51, kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_history(c.bytes);
    expect_refused(c.error);
  }
}

TEST_F(HistoryOpen, MissingListsAndProfileReadAsEmptyAndDefault) {
  // The version comes last here, so the general reader has to accept members in another order than
  // the one they are written in.
  write_history(std::string("{\"tasks\":[],\"version\":6}"));
  auto store = open_store();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->onboarding(), onboarding::OnboardingProfile::default_profile());
  EXPECT_EQ(read_history(), *storage::serialize(History{}));
}

// The form a version-1 file kept its tasks in: no conversation, change counter or turn id.
std::string legacy_task(std::string_view id, std::string_view status, bool with_result) {
  // The id and status are put in without escaping, so they must not hold quotes or backslashes.
  std::string t = "{\"id\":\"" + std::string(id) + "\",\"status\":\"" + std::string(status) +
                  "\",\"prompt\":\"Book a table\",\"mode\":\"agent\",\"model\":\"gpt-6-luna\","
                  "\"createdAt\":1700000000000,\"allowControl\":true,\"allowScreen\":true,"
                  "\"events\":[{\"at\":1700000000000,\"message\":\"Started.\"}]";
  if (with_result) t += ",\"result\":\"Booked for eight.\"";
  return t + "}";
}

TEST_F(HistoryOpen, UpgradesVersionOneTasksAndWritesVersionSix) {
  const std::string done = models::new_uuid(), running = models::new_uuid();
  write_history("{\"version\":1,\"tasks\":[" + legacy_task(done, "completed", true) + "," +
                legacy_task(running, "running", false) + "]}");
  auto store = open_store();
  ASSERT_TRUE(store);
  auto tasks = store->snapshots();
  ASSERT_EQ(tasks.size(), 2u);
  // Both tasks have the same creation time, so each is found by its id and not by its place in the
  // list.
  const AgentTask& completed = tasks[0].id == done ? tasks[0] : tasks[1];
  const AgentTask& interrupted = tasks[0].id == done ? tasks[1] : tasks[0];

  EXPECT_EQ(completed.status, TaskStatus::Completed);
  EXPECT_EQ(completed.revision, 1u);
  EXPECT_EQ(completed.updated_at, completed.created_at);
  // The conversation is rebuilt from the old fields: the prompt becomes the first turn and the
  // result the second.
  ASSERT_EQ(completed.turns.size(), 2u);
  EXPECT_EQ(completed.turns[0].id, completed.turn_id);
  EXPECT_EQ(completed.turns[0].text, "Book a table");
  EXPECT_EQ(completed.turns[1].text, "Booked for eight.");
  EXPECT_TRUE(models::parses_as_uuid(completed.turn_id));

  EXPECT_EQ(interrupted.status, TaskStatus::Interrupted);
  // The upgrade gives revision 1 and the interruption adds one. Its second turn is the closing
  // message, as this task had no result.
  EXPECT_EQ(interrupted.revision, 2u);
  ASSERT_EQ(interrupted.turns.size(), 2u);

  const std::string written = read_history();
  EXPECT_TRUE(written.starts_with("{\"version\":6,")) << written.substr(0, 40);
  History expected;
  expected.tasks = tasks;
  EXPECT_EQ(written, *storage::serialize(expected));
}

TEST_F(HistoryOpen, ReadsVersionsTwoToFiveUnchanged) {
  History h;
  h.helpers.push_back(stored_helper());
  // The later time comes first, the order in which the snapshots are expected back.
  h.tasks = {make_task(TaskStatus::Completed, kBaseTime + 1, h.helpers[0].id),
             make_task(TaskStatus::Waiting, kBaseTime)};
  const std::string current = *storage::serialize(h);
  for (int version = 2; version <= 5; ++version) {
    SCOPED_TRACE(version);
    std::string old = current;
    // Replaces just the opening with the version number, so the rest is in the current layout and
    // what is tested is that the number alone does no harm.
    old.replace(0, std::string_view("{\"version\":6").size(),
                "{\"version\":" + std::to_string(version));
    write_history(old);
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->snapshots(), h.tasks);
    EXPECT_EQ(read_history(), current);
  }
}

TEST_F(HistoryOpen, InterruptsQueuedAndRunningTasksAndLeavesWaitingOnes) {
  // One hour ahead of the clock, to show that an interruption does not move a task's time
  // backwards.
  const uint64_t future = models::now_ms() + 3'600'000;
  History h;
  AgentTask running = make_task(TaskStatus::Running, future);
  running.revision = 5;
  running.live_response = models::LiveResponse{"Half an ans", "thinking"};
  AgentTask queued = make_task(TaskStatus::Queued, kBaseTime);
  // Eighty events is the full list, so adding the note about the interruption has to push one out.
  queued.events.resize(80, queued.events[0]);
  AgentTask stuck = make_task(TaskStatus::Running, kBaseTime);
  // The largest revision cannot be raised; it must stay as it is and not wrap to 0.
  stuck.revision = std::numeric_limits<uint64_t>::max();
  AgentTask waiting = make_task(TaskStatus::Waiting, kBaseTime);
  h.tasks = {running, queued, stuck, waiting};
  write_history(h);

  // Read before the opening, so it is a lower bound for any time the opening stamps on a task.
  const uint64_t before = models::now_ms();
  auto store = open_store();
  ASSERT_TRUE(store);
  auto tasks = store->snapshots();
  ASSERT_EQ(tasks.size(), 4u);

  const std::string closing =
      "[Previous request ended Interrupted. This task was cut short when Ostrel quit. It was not "
      "resumed or repeated. No actions will be resumed or repeated automatically.]";
  for (const AgentTask* original : {&running, &queued, &stuck}) {
    auto found = std::find_if(tasks.begin(), tasks.end(),
                              [&](const AgentTask& t) { return t.id == original->id; });
    ASSERT_NE(found, tasks.end());
    const AgentTask& t = *found;
    EXPECT_EQ(t.status, TaskStatus::Interrupted);
    EXPECT_FALSE(t.live_response);
    EXPECT_EQ(t.error, "This task was cut short when Ostrel quit. It was not resumed or repeated.");
    EXPECT_EQ(t.events.back().message,
              "Interrupted when the app stopped. Send a follow-up to continue.");
    // The queued task goes from 80 events to 81 and is cut back to 80; the other two simply gain
    // one.
    EXPECT_EQ(t.events.size(), std::min<size_t>(original->events.size() + 1, 80));
    ASSERT_EQ(t.turns.size(), original->turns.size() + 1);
    EXPECT_EQ(t.turns.back().role, models::Role::Assistant);
    EXPECT_EQ(t.turns.back().text, closing);
    EXPECT_GE(t.updated_at, std::max(original->updated_at, before));
    EXPECT_EQ(t.revision, original == &stuck ? original->revision : original->revision + 1);
  }
  EXPECT_EQ(tasks[0].updated_at, future);  // the later of its own time and the clock
  // The waiting task is the only one not stamped anew, so its old time puts it at the end, and it
  // must be unchanged in all its members.
  EXPECT_EQ(tasks.back(), waiting);

  // What was written is what is held, and a second start changes nothing more.
  auto again = HistoryStore::open(data());
  ASSERT_TRUE(again);
  // Interrupted tasks are not interrupted again: a second round would have raised their revisions
  // and added another closing turn.
  EXPECT_EQ((*again)->snapshots(), tasks);
}

TEST_F(HistoryOpen, RefusesHistoriesThatBreakTheirRules) {
  struct Case {
    const char* name;
    std::function<void(History&)> change;
    std::string error;
    uint16_t status = 503;
  };
  // Each change is applied to a history that would open, so a case stands for one broken rule.
  // Failures of the profile, helper and interview checks carry status 400 and their own text; the
  // others use 503.
  const std::vector<Case> cases = {
      {"task beyond its limits", [](History& h) { h.tasks[0].revision = 0; },
       storage::limits_exceeded().message},
      {"task failing a consistency rule",
       [](History& h) { h.tasks[0].live_response = models::LiveResponse{}; }, kSave},
      {"task of a missing helper",
       [](History& h) {
         h.tasks.push_back(make_task(TaskStatus::Completed, 1, models::new_uuid()));
       },
       kSave},
      {"invalid profile", [](History& h) { h.onboarding.revision = 0; },
       "The saved onboarding profile is invalid.", 400},
      {"profile naming a missing helper",
       [](History& h) {
         h.onboarding = onboarding::OnboardingProfile::default_profile();
         // The rest of the profile is made consistent, with the plan ready and a line for the same
         // id, so that the missing helper is what stops the opening.
         h.onboarding.status = onboarding::OnboardingStatus::skipped;
         h.onboarding.question.reset();
         h.onboarding.plan_status = onboarding::PlanStatus::ready;
         h.onboarding.helper_ids = {models::new_uuid()};
         h.onboarding.why_lines = {{h.onboarding.helper_ids[0], "Writes your letters."}};
         h.onboarding.aim_line = "Fewer letters.";
       },
       kSave},
      {"65 helpers",
       [](History& h) {
         while (h.helpers.size() < 65) h.helpers.push_back(stored_helper());
       },
       kSave},
      {"21 interviews",
       [](History& h) {
         while (h.interviews.size() < 21) h.interviews.push_back(make_interview());
       },
       kSave},
      {"invalid helper", [](History& h) { h.helpers[0].hue = 400; },
       "The helper identity exceeds its limits.", 400},
      {"invalid interview", [](History& h) { h.interviews[0].revision = 0; },
       "The helper interview is invalid.", 400},
      {"helper id twice",
       [](History& h) {
         h.helpers.push_back(stored_helper());
         // A fresh helper that takes over just the first one's id; the next case does the same
         // with the slug.
         h.helpers.back().id = h.helpers[0].id;
       },
       kSave},
      {"helper slug twice",
       [](History& h) {
         h.helpers.push_back(stored_helper());
         h.helpers.back().slug = h.helpers[0].slug;
       },
       kSave},
      {"interview id twice", [](History& h) { h.interviews.push_back(h.interviews[0]); }, kSave},
      {"interview of a missing helper",
       [](History& h) {
         // No helper id is passed, unlike in the valid history of the last test, where a completed
         // interview is given a stored helper's id.
         h.interviews.push_back(make_interview(helpers::InterviewStatus::completed));
       },
       kSave},
      {"index entry missing from its task", [](History& h) { h.tasks[0].artifacts.clear(); },
       kSave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History h;
    h.helpers.push_back(stored_helper());
    h.interviews.push_back(make_interview());
    AgentTask task = make_task(TaskStatus::Completed, kBaseTime, h.helpers[0].id);
    task.artifacts.push_back(make_summary(task, "abc"));
    // The index and the task's own list have to hold the same file. The case that clears the
    // task's list leaves this one in place.
    h.artifacts = task.artifacts;
    h.tasks.push_back(task);
    c.change(h);
    write_history(h);
    // The comparison inside also shows that a broken rule found after reading does not lead to a
    // rewrite.
    expect_refused(c.error, c.status);
  }
}

// The accepted counterpart of the refusals above, with a helper, a completed interview that names
// it and a task with one file. The test commits no text for that file, so the opening goes by the
// records.
TEST_F(HistoryOpen, OpensAValidHistoryWithItsGeneratedFiles) {
  History h;
  h.helpers.push_back(stored_helper());
  h.interviews.push_back(
      make_interview(helpers::InterviewStatus::completed, kBaseTime, h.helpers[0].id));
  AgentTask task = make_task(TaskStatus::Completed, kBaseTime, h.helpers[0].id);
  task.artifacts.push_back(make_summary(task, "abc"));
  h.artifacts = task.artifacts;
  h.tasks.push_back(task);
  write_history(h);
  auto store = open_store();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->artifacts(h.helpers[0].id), h.artifacts);
  // None of these records needs upgrading or interrupting, so the write at opening reproduces the
  // same bytes.
  EXPECT_EQ(read_history(), *storage::serialize(h));
}

}  // namespace
