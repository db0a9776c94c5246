/*
 * Drives HistoryStore's handling of generated files, where one commit has to leave three things in
 * step: the text in the workspace folder, the index entry in the history and the list inside the
 * task. The fixture opens a store with one helper and one running task, and its commit helper
 * moves the local task forward after each success so that the next commit builds on what the store
 * holds. The refusal table breaks one aspect of a good commit at a time. The failure tests swap
 * the history writer or block a workspace path, then check what stays on disk and in memory. Once
 * a workspace or history write has failed, the tests expect later commits to be refused until the
 * store is opened again.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "artifacts/artifact_rules.hpp"
#include "fixtures.hpp"
#include "storage/history_store.hpp"

namespace {

using models::AgentTask;
using models::AppError;
using models::TaskStatus;
using storage::HistoryStore;
using storage_fixtures::kBaseTime;
using storage_fixtures::make_summary;
using storage_fixtures::make_task;
using storage_fixtures::stored_helper;

const AppError kSave = storage::save_failed();
const AppError kChanged = AppError::conflict("This task changed before its file could be saved.");
// A commit for an unknown task and a read with an unknown helper or file id both get this same
// error.
const AppError kMissing =
    AppError::not_found("That generated file is not available in this helper's workspace.");

// The task as it is after committing one more file.
AgentTask with_file(AgentTask task, const artifacts::ArtifactSummary& summary) {
  // The task is taken by value, so the caller's copy stays at the old revision. The touch is what
  // makes the result acceptable to commit_artifact, which wants a revision exactly one above the
  // stored one.
  task.artifacts.push_back(summary);
  task.touch(kBaseTime);
  return task;
}

// The local task is meant to equal the stored one between steps; a test that commits without the
// commit helper has to move it along itself.
class GeneratedFiles : public storage_fixtures::StoreTest {
 protected:
  void SetUp() override {
    store = open_store();
    ASSERT_TRUE(store);
    helper = stored_helper();
    ASSERT_TRUE(store->add_helper(helper));
    // The task carries the helper's id, so the helper is stored before it.
    task = make_task(TaskStatus::Running, kBaseTime, helper.id);
    ASSERT_TRUE(store->update(task));
  }

  std::filesystem::path blob(const artifacts::ArtifactSummary& s) const {
    return data() / "workspace" / s.helper_id / (s.id + ".blob");
  }

  // Commits one file for the running task and keeps the task current.
  artifacts::ArtifactSummary commit(std::string_view text, std::string name = "notes.txt") {
    // The new state is built in a copy and taken over only on success, so after a refused commit
    // the fixture still matches the store. EXPECT is used instead of ASSERT because a function
    // that returns a value cannot use ASSERT.
    artifacts::ArtifactSummary s = make_summary(task, text, std::move(name));
    AgentTask next = with_file(task, s);
    auto committed = store->commit_artifact(next, s, text);
    EXPECT_TRUE(committed) << (committed ? "" : committed.error().message);
    if (committed) task = next;
    return s;
  }

  // Fails the history write after the rename (true) or before it (false).
  void fail_writes(bool after_rename) {
    // The flag does two jobs: it decides whether the bytes really reach the disk first, and it is
    // passed on in the error so that the store can tell which case it has. A real failure of the
    // inner write is returned as it is.
    store->replace_writer(
        [after_rename](const std::filesystem::path& path, std::string_view bytes) {
          if (after_rename) {
            auto written = store::write_atomic(path, bytes);
            if (!written) return written;
          }
          return std::expected<void, store::WriteError>(std::unexpect,
                                                        store::WriteError{EIO, after_rename});
        });
  }

  std::shared_ptr<HistoryStore> store;
  helpers::Helper helper;
  AgentTask task;
};

TEST_F(GeneratedFiles, CommitSavesTextIndexAndTaskTogether) {
  auto first = commit("Shopping list\n- bread\n");
  auto second = commit("{\"a\":1}", "data.json");
  EXPECT_EQ(store->artifacts(helper.id), (std::vector<artifacts::ArtifactSummary>{first, second}));
  // A helper without files gives an empty list, not an error.
  EXPECT_TRUE(store->artifacts(models::new_uuid()).empty());
  EXPECT_EQ(store->snapshots()[0], task);
  EXPECT_EQ(store->read_artifact(helper.id, first.id), "Shopping list\n- bread\n");

  // A fresh start finds the files, the index and the task's list as they were.
  store.reset();
  auto reopened = open_store();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->artifacts(helper.id),
            (std::vector<artifacts::ArtifactSummary>{first, second}));
  EXPECT_EQ(reopened->read_artifact(helper.id, second.id), "{\"a\":1}");
  EXPECT_EQ(reopened->snapshots()[0].artifacts, task.artifacts);
}

TEST_F(GeneratedFiles, CommitRefusals) {
  const std::string text = "hello";
  struct Case {
    const char* name;
    // Changes the stored task first (through update), then the committed task and summary.
    std::function<void(AgentTask& stored)> before;
    std::function<void(AgentTask& next, artifacts::ArtifactSummary& s, std::string& content)>
        change;
    AppError error;
  };
  // Leaves the stored task equal to the fixture's, so the loop skips the extra update.
  auto keep = [](AgentTask&) {};
  // Each change receives a commit that would be accepted and spoils it. In the first case the
  // content grows to "hello!", six bytes, while the summary still says five.
  const std::vector<Case> cases = {
      {"length differs from byteLength", keep,
       [](AgentTask&, artifacts::ArtifactSummary&, std::string& c) { c += "!"; }, kSave},
      {"binary content", keep,
       [](AgentTask& n, artifacts::ArtifactSummary& s, std::string& c) {
         // The explicit length keeps the NUL inside the string. Both recorded lengths are set to 3
         // as well, so that the length check passes and the content rule is the one that refuses.
         c = std::string("a\0b", 3);
         s.byte_length = 3;
         n.artifacts.back().byte_length = 3;
       },
       AppError::bad_request("Generated files must contain at most 1 MiB of UTF-8 text without "
                             "binary control characters.")},
      {"invalid summary", keep,
       [](AgentTask& n, artifacts::ArtifactSummary& s, std::string&) {
         s.media_type = "text/csv";
         // The task's entry is kept equal to the summary, so the refusal comes from the record
         // itself and not from a mismatch between the two.
         n.artifacts.back() = s;
       },
       AppError::bad_request("The generated file record is invalid.")},
      {"unknown task", keep,
       [](AgentTask& n, artifacts::ArtifactSummary& s, std::string&) {
         // The id is changed in the task, the summary and each listed file together; the record
         // agrees with itself and fails only because the store does not know the task.
         n.id = models::new_uuid();
         s.task_id = n.id;
         for (auto& a : n.artifacts) a.task_id = n.id;
       },
       kMissing},
      {"new task not running", keep,
       [](AgentTask& n, artifacts::ArtifactSummary&, std::string&) {
         n.status = TaskStatus::Completed;
         n.finish_message();
       },
       kChanged},
      {"revision not one more", keep,
       [](AgentTask& n, artifacts::ArtifactSummary&, std::string&) { n.revision += 1; }, kChanged},
      {"summary of another turn", keep,
       [](AgentTask& n, artifacts::ArtifactSummary& s, std::string&) {
         s.turn_id = models::new_uuid();
         n.artifacts.back() = s;
       },
       kChanged},
      {"new turn", keep,
       [](AgentTask& n, artifacts::ArtifactSummary& s, std::string&) {
         n.turn_id = models::new_uuid();
         n.push_turn(models::Role::Assistant, "ok");
         n.push_turn(models::Role::User, "next");
         // Task and summary agree on the new turn; the stored task, still in the old one, is what
         // they differ from.
         s.turn_id = n.turn_id;
         n.artifacts.back() = s;
       },
       kChanged},
      {"summary listed twice", keep,
       [](AgentTask& n, artifacts::ArtifactSummary& s, std::string&) {
         n.artifacts.push_back(s);
         // The copy gets its own id, so the list has grown by two entries although one file is
         // being committed.
         n.artifacts.back().id = models::new_uuid();
       },
       kSave},
      {"earlier file omitted", [](AgentTask&) {},
       [](AgentTask& n, artifacts::ArtifactSummary&, std::string&) {
         // The first entry is the one committed as "earlier"; what remains is just the new file.
         n.artifacts.erase(n.artifacts.begin());
       },
       kSave},
      // Last: it leaves the stored task waiting.
      {"stored task waiting",
       [](AgentTask& stored) {
         stored.status = TaskStatus::Waiting;
         stored.push_turn(models::Role::Assistant, "Which one?");
         models::PendingQuestion q;
         q.id = models::new_uuid();
         q.turn_id = stored.turn_id;
         q.prompt = "Which one?";
         stored.pending_question = q;
       },
       [](AgentTask&, artifacts::ArtifactSummary&, std::string&) {}, kChanged},
  };
  commit("earlier");  // so that one case can leave it out
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTask stored = task;
    c.before(stored);
    // Only a case that altered the stored task goes through update. The fixture's task then
    // follows, so that the summary below is built from the state the store really has.
    if (!(stored == task)) {
      stored.touch(kBaseTime);
      ASSERT_TRUE(store->update(stored));
      task = stored;
    }
    std::string content = text;
    artifacts::ArtifactSummary s = make_summary(task, content);
    AgentTask next = with_file(task, s);
    c.change(next, s, content);
    const std::string file_before = read_history();
    auto committed = store->commit_artifact(next, s, content);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), c.error);
    EXPECT_EQ(read_history(), file_before);
    EXPECT_FALSE(std::filesystem::exists(blob(s)));
    // The one file left is "earlier", committed before the loop.
    EXPECT_EQ(store->artifacts(helper.id).size(), 1u);
  }
}

// The first failure comes from the blocked path, the second from the latch alone: its file has
// another id, so nothing stands in its way on disk.
TEST_F(GeneratedFiles, AFailedWorkspaceWriteLatchesFurtherCommits) {
  auto earlier = commit("first");
  artifacts::ArtifactSummary s = make_summary(task, "blocked");
  // Something already stands where the file would be written.
  std::filesystem::create_directories(data() / "workspace" / helper.id / (s.id + ".tmp"));
  auto committed = store->commit_artifact(with_file(task, s), s, "blocked");
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), artifacts::file_error());
  EXPECT_EQ(store->artifacts(helper.id).size(), 1u);
  EXPECT_FALSE(store->error());  // the history itself was not written

  artifacts::ArtifactSummary next = make_summary(task, "fine");
  auto again = store->commit_artifact(with_file(task, next), next, "fine");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), artifacts::file_error());
  // Reading, listing and the other operations go on.
  EXPECT_EQ(store->read_artifact(helper.id, earlier.id), "first");
  task.push_status("Still going.");
  EXPECT_TRUE(store->update(task));
}

// With a failure before the rename the old history is still the one on disk, so memory, index and
// workspace must all go back to it. The text already saved for the new file is removed, or it
// would be left without an entry.
TEST_F(GeneratedFiles, AFailedHistoryWriteRemovesTheFileAndLatches) {
  auto earlier = commit("first");
  const std::string before = read_history();
  fail_writes(false);
  artifacts::ArtifactSummary s = make_summary(task, "second");
  auto committed = store->commit_artifact(with_file(task, s), s, "second");
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), kSave);
  EXPECT_EQ(store->error(), kSave.message);
  EXPECT_EQ(read_history(), before);
  EXPECT_FALSE(std::filesystem::exists(blob(s)));
  EXPECT_EQ(store->artifacts(helper.id), std::vector<artifacts::ArtifactSummary>{earlier});
  EXPECT_EQ(store->snapshots()[0], task);

  // The disk takes writes again, but no file is saved until the next start.
  store->replace_writer(store::write_atomic);
  artifacts::ArtifactSummary next = make_summary(task, "third");
  auto again = store->commit_artifact(with_file(task, next), next, "third");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), artifacts::file_error());
  EXPECT_EQ(store->read_artifact(helper.id, earlier.id), "first");

  store.reset();
  store = open_store();
  ASSERT_TRUE(store);
  // Opening has changed the stored task, so the fixture takes it over afresh instead of keeping
  // its older copy.
  task = store->snapshots()[0];
  task.status = TaskStatus::Running;  // interrupted by the restart; make it run again
  task.error.reset();
  task.turn_id = models::new_uuid();
  task.push_turn(models::Role::User, "Go on.");
  task.touch();
  ASSERT_TRUE(store->update(task));
  // The check is inside the helper, which reports a failure if the commit is still refused.
  commit("after the restart");
}

TEST_F(GeneratedFiles, AHistoryWriteThatFailsAfterItsRenameKeepsTheFile) {
  fail_writes(true);
  artifacts::ArtifactSummary s = make_summary(task, "kept");
  AgentTask next = with_file(task, s);
  auto committed = store->commit_artifact(next, s, "kept");
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), kSave);
  EXPECT_EQ(store->error(), kSave.message);
  // The disk holds the new history: so does memory, and the file stays.
  EXPECT_EQ(store->snapshots()[0], next);
  EXPECT_EQ(store->artifacts(helper.id), std::vector<artifacts::ArtifactSummary>{s});
  EXPECT_EQ(store->read_artifact(helper.id, s.id), "kept");
  // The expected bytes are built from scratch, which shows that the failed commit wrote the new
  // task and its index entry together.
  EXPECT_EQ(read_history(), *storage::serialize([&] {
              storage::History h;
              h.helpers = {helper};
              h.tasks = {next};
              h.artifacts = {s};
              return h;
            }()));
  // Still latched.
  store->replace_writer(store::write_atomic);
  task = next;
  artifacts::ArtifactSummary more = make_summary(task, "more");
  auto again = store->commit_artifact(with_file(task, more), more, "more");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), artifacts::file_error());
}

TEST_F(GeneratedFiles, ReadingIsPerHelper) {
  auto s = commit("mine");
  // The file exists, but under another helper its id is answered as if it did not.
  EXPECT_EQ(store->read_artifact(models::new_uuid(), s.id).error(), kMissing);
  EXPECT_EQ(store->read_artifact(helper.id, models::new_uuid()).error(), kMissing);
  // A file cut short behind the store's back is refused, not served.
  testing_support::write_file(blob(s), "min");
  EXPECT_EQ(store->read_artifact(helper.id, s.id).error(), artifacts::file_error());
}

TEST_F(GeneratedFiles, FilesOutliveTheTaskThatMadeThem) {
  auto s = commit("lasting");
  task.status = TaskStatus::Completed;
  task.result = "Done.";
  task.finish_message();
  task.touch(kBaseTime);
  ASSERT_TRUE(store->update(task));
  // The new tasks have later times, from 1000 to 1049 ms after the old one, so they push it out of
  // the retained set. The index entry and the text must not go with it.
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(store->update(make_task(TaskStatus::Completed, kBaseTime + 1000 + i)));
  EXPECT_FALSE(store->retained_ids().contains(task.id));
  EXPECT_EQ(store->artifacts(helper.id), std::vector<artifacts::ArtifactSummary>{s});
  EXPECT_EQ(store->read_artifact(helper.id, s.id), "lasting");

  store.reset();
  auto reopened = open_store();
  ASSERT_TRUE(reopened);
  // The opening also has to accept an index entry whose task is no longer in the history.
  EXPECT_EQ(reopened->read_artifact(helper.id, s.id), "lasting");
}

}  // namespace
