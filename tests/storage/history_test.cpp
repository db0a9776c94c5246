#include "storage/history.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace {

using models::AgentTask;
using models::TaskStatus;
using storage::History;
using storage_fixtures::kBaseTime;
using storage_fixtures::make_summary;
using storage_fixtures::make_task;
using storage_fixtures::stored_helper;

const std::string kSave = storage::save_failed().message;

std::vector<std::string> ids_of(const History& h) {
  std::vector<std::string> ids;
  for (const auto& t : h.tasks) ids.push_back(t.id);
  return ids;
}

TEST(Serialize, IsTheCompactRecordWithAllSixKeysInOrder) {
  History h;
  h.version = 3;  // whatever was read, the current version is written
  auto helper = stored_helper();
  h.helpers.push_back(helper);
  AgentTask task = make_task(TaskStatus::Running, kBaseTime, helper.id);
  task.artifacts.push_back(make_summary(task, "abc"));
  h.artifacts = task.artifacts;
  h.tasks = {task, make_task(TaskStatus::Completed)};
  h.interviews.push_back(storage_fixtures::make_interview());

  auto bytes = storage::serialize(h);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, models::json::dump(h.to_json()));
  EXPECT_TRUE(bytes->starts_with("{\"version\":6,\"artifacts\":[{\"id\":"));
  for (std::string_view key : {"\"tasks\":[{", "],\"helpers\":[{", "],\"interviews\":[{",
                               "],\"onboarding\":{\"revision\":1"})
    EXPECT_NE(bytes->find(key), std::string::npos) << key;
  EXPECT_EQ(bytes->find('\n'), std::string::npos);

  auto parsed = models::json::parse(*bytes);
  ASSERT_TRUE(parsed);
  auto back = History::from_json(*parsed);
  ASSERT_TRUE(back) << back.error().text();
  h.version = 6;
  EXPECT_EQ(*back, h);
}

TEST(Serialize, RefusesTextThatIsNotUtf8) {
  History h;
  h.tasks.push_back(make_task(TaskStatus::Completed));
  h.tasks[0].result = "caf\xe9";
  auto bytes = storage::serialize(h);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), storage::save_failed());
}

TEST(Serialize, ReusesTheJsonOfUnchangedTasksOnly) {
  History h;
  for (int i = 0; i < 3; ++i) h.tasks.push_back(make_task(TaskStatus::Completed, kBaseTime - i));
  storage::TaskJsonCache cache;
  EXPECT_EQ(storage::serialize(h, &cache), storage::serialize(h));
  EXPECT_EQ(cache.size(), 3u);

  // The one changed task is written afresh once its entry is gone.
  h.tasks[1].result = "A different answer.";
  cache.erase(h.tasks[1].id);
  EXPECT_EQ(storage::serialize(h, &cache), storage::serialize(h));

  // Dropped tasks leave the cache; so does an id that now names two tasks.
  h.tasks.pop_back();
  const std::string single = h.tasks[1].id;
  AgentTask twin = h.tasks[0];
  twin.result = "Not the same task.";
  h.tasks.push_back(twin);
  auto bytes = storage::bound_and_serialize(h, std::nullopt, &cache);
  EXPECT_EQ(bytes, storage::serialize(h));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains(single));
}

History tasks_updated_at(const std::vector<std::pair<TaskStatus, uint64_t>>& tasks) {
  History h;
  for (const auto& [status, at] : tasks) h.tasks.push_back(make_task(status, at));
  return h;
}

TEST(BoundHistory, SortsNewestFirstAndKeepsTheOrderOfEqualTimes) {
  History h = tasks_updated_at({{TaskStatus::Completed, 5},
                                {TaskStatus::Completed, 9},
                                {TaskStatus::Running, 5},
                                {TaskStatus::Waiting, 7}});
  std::vector<std::string> before = ids_of(h);
  ASSERT_TRUE(storage::bound_history(h));
  EXPECT_EQ(ids_of(h), (std::vector<std::string>{before[1], before[3], before[0], before[2]}));
}

TEST(BoundHistory, DropsTheOldestFinishedTaskBeyondFifty) {
  struct Case {
    const char* name;
    size_t finished;  // how many of the 51 are finished, taken from the oldest end
    bool protect_oldest;
    bool fits;
  };
  for (const Case& c :
       {Case{"all finished", 51, false, true}, Case{"one finished", 1, false, true},
        Case{"protected oldest", 51, true, true}, Case{"none finished", 0, false, false},
        Case{"only finished one protected", 1, true, false}}) {
    SCOPED_TRACE(c.name);
    History h;
    // Listed oldest first, so that sorting has work to do.
    for (size_t i = 0; i < 51; ++i) {
      TaskStatus status = i < c.finished ? (i % 2 ? TaskStatus::Failed : TaskStatus::Completed)
                                         : (i % 2 ? TaskStatus::Waiting : TaskStatus::Running);
      h.tasks.push_back(make_task(status, kBaseTime + i));
    }
    History before = h;
    std::optional<std::string_view> keep;
    if (c.protect_oldest) keep = h.tasks[0].id;
    auto bounded = storage::bound_history(h, keep);
    if (!c.fits) {
      ASSERT_FALSE(bounded);
      EXPECT_EQ(bounded.error().message, kSave);
      EXPECT_EQ(bounded.error().status, 503);
      continue;
    }
    ASSERT_TRUE(bounded) << bounded.error().message;
    ASSERT_EQ(h.tasks.size(), 50u);
    std::string dropped = before.tasks[c.protect_oldest ? 1 : 0].id;
    auto ids = ids_of(h);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), dropped), 0);
    EXPECT_EQ(ids.front(), before.tasks.back().id);
  }
}

// A finished task of about 250 KB, the most the storage check lets one task carry.
AgentTask heavy_task(uint64_t at) {
  AgentTask t = make_task(TaskStatus::Completed, at);
  t.result = std::string(65'000, 'r');
  t.turns[0].text = std::string(60'000, 'p');
  t.turns[1].text = std::string(60'000, 'a');
  t.events.assign(80,
                  models::TaskEvent{at, std::string(1'000, 'e'), models::TaskEventKind::Status});
  EXPECT_TRUE(storage::check_task(t));
  return t;
}

TEST(BoundHistory, ShedsFinishedTasksFromTheOldestEndUntilTheFileFits) {
  History h;
  for (size_t i = 0; i < 50; ++i) h.tasks.push_back(heavy_task(kBaseTime + i));
  h.tasks.push_back(make_task(TaskStatus::Running, kBaseTime));  // oldest, but never dropped
  auto full = storage::serialize(h);
  ASSERT_TRUE(full);
  ASSERT_GT(full->size(), storage::kMaxHistoryBytes);

  History bounded = h;
  auto bytes = storage::bound_and_serialize(bounded, std::nullopt);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_LE(bytes->size(), storage::kMaxHistoryBytes);
  EXPECT_EQ(*bytes, *storage::serialize(bounded));
  ASSERT_LT(bounded.tasks.size(), 50u);
  EXPECT_EQ(bounded.tasks.back().status, TaskStatus::Running);

  // The newest heavy tasks stay, and exactly as many go as had to.
  const size_t kept = bounded.tasks.size() - 1;
  for (size_t i = 0; i < kept; ++i) EXPECT_EQ(bounded.tasks[i].id, h.tasks[49 - i].id);
  History one_more = bounded;
  one_more.tasks.insert(one_more.tasks.end() - 1, h.tasks[49 - kept]);
  EXPECT_GT(storage::serialize(one_more)->size(), storage::kMaxHistoryBytes);
}

TEST(BoundHistory, FailsWhenOnlyUnfinishedTasksAreTooLarge) {
  History h;
  for (size_t i = 0; i < 50; ++i) {
    AgentTask t = heavy_task(kBaseTime + i);
    t.status = TaskStatus::Running;
    t.result.reset();
    h.tasks.push_back(t);
  }
  ASSERT_GT(storage::serialize(h)->size(), storage::kMaxHistoryBytes);
  auto bounded = storage::bound_history(h);
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error().message, kSave);
}

class ArtifactIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    helper = stored_helper();
    h.helpers.push_back(helper);
    task = make_task(TaskStatus::Running, kBaseTime, helper.id);
    task.artifacts = {make_summary(task, "one"), make_summary(task, "two")};
    h.tasks.push_back(task);
    h.artifacts = task.artifacts;
  }
  helpers::Helper helper;
  AgentTask task;
  History h;
};

TEST_F(ArtifactIndex, AgreesWithTheTasks) {
  EXPECT_TRUE(storage::check_artifact_index(h));
  // Entries of a dropped task stay and pass.
  h.tasks.clear();
  EXPECT_TRUE(storage::check_artifact_index(h));
}

TEST_F(ArtifactIndex, RefusesDisagreement) {
  struct Case {
    const char* name;
    std::function<void(History&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"entry of a missing helper", [](History& x) { x.helpers.clear(); }, kSave},
      {"entry missing from its task", [](History& x) { x.tasks[0].artifacts.pop_back(); }, kSave},
      {"task file missing from the index", [](History& x) { x.artifacts.pop_back(); }, kSave},
      {"one field differs", [](History& x) { x.tasks[0].artifacts[1].created_at += 1; }, kSave},
      {"index fails its own check", [](History& x) { x.artifacts.push_back(x.artifacts[0]); },
       "Duplicate generated file identity."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History x = h;
    c.change(x);
    auto checked = storage::check_artifact_index(x);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, c.error);
  }
}

TEST(AdmitHelper, RefusesAFullRosterAndTakenIdentities) {
  History h;
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(storage::admit_helper(h, stored_helper()));
  helpers::Helper last = stored_helper();
  ASSERT_TRUE(storage::admit_helper(h, last));

  helpers::Helper same_id = stored_helper();
  same_id.id = last.id;
  helpers::Helper same_slug = stored_helper();
  same_slug.slug = last.slug;
  History partial = h;
  partial.helpers.pop_back();
  partial.helpers.erase(partial.helpers.begin());

  auto full = storage::admit_helper(h, stored_helper());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), models::AppError::bad_request(
                              "The local helper limit is 64. No additional helper was created."));
  partial.helpers.push_back(last);
  for (const auto& taken : {same_id, same_slug}) {
    History x = partial;
    auto admitted = storage::admit_helper(x, taken);
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error(),
              models::AppError::bad_request("This helper identity already exists."));
    EXPECT_EQ(x.helpers.size(), partial.helpers.size());
  }
}

}  // namespace
