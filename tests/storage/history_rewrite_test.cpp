// What the store puts in tasks.json as it changes, against a small reference: the whole history
// kept as records, bounded by the rules, and written as its JSON tree dumped. And when opening
// writes the file at all.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "storage/history_store.hpp"

namespace {

using models::AgentTask;
using models::TaskStatus;
using storage::History;
using storage::HistoryStore;
using storage_fixtures::kBaseTime;
using storage_fixtures::make_task;
using storage_fixtures::stored_helper;

std::string tree_bytes(const History& h) {
  return models::json::dump(h.to_json());
}

// The rules of a write, spelled out on records: newest first, then the oldest finished tasks
// (never the protected one) go while more than 50 remain or the file is over 8 MiB.
bool reference_bound(History& h, const std::optional<std::string>& protected_id) {
  std::stable_sort(h.tasks.begin(), h.tasks.end(), [](const AgentTask& a, const AgentTask& b) {
    return a.updated_at > b.updated_at;
  });
  while (h.tasks.size() > storage::kMaxTasks || tree_bytes(h).size() > storage::kMaxHistoryBytes) {
    auto last = std::find_if(h.tasks.rbegin(), h.tasks.rend(), [&](const AgentTask& t) {
      return models::is_finished(t.status) && (!protected_id || t.id != *protected_id);
    });
    if (last == h.tasks.rend()) return false;
    h.tasks.erase(std::next(last).base());
  }
  return true;
}

TEST(HistoryBounding, BoundAndSerializeMatchTheReferenceAtTheLimits) {
  std::mt19937 random(5);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    History h;
    const size_t count = 40 + random() % 20;
    for (size_t i = 0; i < count; ++i) {
      TaskStatus status = random() % 4 ? TaskStatus::Completed : TaskStatus::Running;
      AgentTask t = make_task(status, kBaseTime + random() % 30);
      // Some heavy enough that only the size limit bounds the history.
      if (round % 2 && t.result) t.result = std::string(60'000 + random() % 5'000, 'r');
      if (round % 2) t.turns[0].text = std::string(60'000, 'p');
      h.tasks.push_back(t);
    }
    std::optional<std::string> keep;
    if (random() % 2) keep = h.tasks[random() % h.tasks.size()].id;
    History expected = h;
    const bool fits = reference_bound(expected, keep);
    auto bytes = storage::bound_and_serialize(h, keep, nullptr);
    ASSERT_EQ(bytes.has_value(), fits);
    if (!fits) continue;
    EXPECT_EQ(*bytes, tree_bytes(expected));
    EXPECT_EQ(h.tasks, expected.tasks);
  }
}

class HistoryRewrite : public storage_fixtures::StoreTest {
 protected:
  ino_t inode() const {
    struct stat st {};
    return ::stat(file().c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(HistoryRewrite, EveryWriteHoldsWhatTheReferenceWrites) {
  auto store = open_store();
  ASSERT_TRUE(store);
  History expected;
  std::mt19937 random(3);
  std::vector<std::string> ids;
  for (int step = 0; step < 160; ++step) {
    SCOPED_TRACE(step);
    if (step % 25 == 24) {
      helpers::Helper helper = stored_helper("Helper " + std::to_string(step));
      ASSERT_TRUE(store->add_helper(helper));
      expected.helpers.push_back(helper);
      ASSERT_TRUE(reference_bound(expected, std::nullopt));
    } else {
      AgentTask task;
      auto stored =
          ids.empty() || random() % 3 == 0
              ? expected.tasks.end()
              : std::find_if(expected.tasks.begin(), expected.tasks.end(), [&](const AgentTask& t) {
                  return t.id == ids[random() % ids.size()];
                });
      if (stored == expected.tasks.end()) {
        task = make_task(random() % 5 ? TaskStatus::Completed : TaskStatus::Running,
                         kBaseTime + random() % 1000);
        ids.push_back(task.id);
      } else {
        task = *stored;
        task.push_status("Step " + std::to_string(step) + " \"quoted\"\n", kBaseTime);
        task.touch(kBaseTime + random() % 1000);
      }
      auto saved = store->update(task);
      History next = expected;
      auto same = std::find_if(next.tasks.begin(), next.tasks.end(),
                               [&](const AgentTask& t) { return t.id == task.id; });
      if (same != next.tasks.end())
        *same = task;
      else
        next.tasks.push_back(task);
      const bool fits = reference_bound(next, task.id);
      ASSERT_EQ(saved.has_value(), fits);
      if (fits) expected = std::move(next);
    }
    ASSERT_EQ(read_history(), tree_bytes(expected));
    ASSERT_EQ(store->snapshots(), expected.tasks);
  }
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(read_history(), tree_bytes(expected));
}

TEST_F(HistoryRewrite, OpeningWritesOnlyWhenTheFileWouldChange) {
  History h;
  h.helpers.push_back(stored_helper());
  h.tasks = {make_task(TaskStatus::Completed, kBaseTime + 2, h.helpers[0].id),
             make_task(TaskStatus::Waiting, kBaseTime + 1)};
  const std::string current = tree_bytes(h);
  History unsorted = h;
  std::swap(unsorted.tasks[0], unsorted.tasks[1]);
  History running = h;
  running.tasks[1] = make_task(TaskStatus::Running, kBaseTime + 1);

  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool second_name;
    bool writes;
  };
  std::string older = current;
  older.replace(0, 12, "{\"version\":5");
  const std::vector<Case> cases = {
      {"as the store writes it", current, 0600, false, false},
      {"readable by others", current, 0644, false, true},
      {"under a second name", current, 0600, true, true},
      {"white space after it", current + " ", 0600, false, true},
      {"an older version", older, 0600, false, true},
      {"tasks out of order", tree_bytes(unsorted), 0600, false, true},
      {"a task that was running", tree_bytes(running), 0600, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_history(c.bytes);
    ASSERT_EQ(::chmod(file().c_str(), c.mode), 0);
    const auto link = dir_ / "second-name";
    std::filesystem::remove(link);
    if (c.second_name) std::filesystem::create_hard_link(file(), link);
    const ino_t before = inode();

    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(inode() != before, c.writes);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.writes ? 0600u : c.mode);
    History held;
    held.helpers = store->helpers();
    held.tasks = store->snapshots();
    EXPECT_EQ(read_history(), tree_bytes(held));
    if (!c.writes) {
      EXPECT_EQ(read_history(), c.bytes);
    }

    // Whatever the first opening did, the next one finds nothing to write.
    const ino_t written = inode();
    store.reset();
    ASSERT_TRUE(open_store());
    EXPECT_EQ(inode(), written);
  }
}

// The start-up's opening with the rewrite left for later: nothing is written until write_opened,
// which then writes what a plain opening would have, and fails as its write fails.
TEST_F(HistoryRewrite, AnOpeningLeftUnwrittenWritesOnlyAtItsWrite) {
  History h;
  h.tasks = {make_task(TaskStatus::Completed, kBaseTime + 2),
             make_task(TaskStatus::Waiting, kBaseTime + 1)};
  History running = h;
  running.tasks[1] = make_task(TaskStatus::Running, kBaseTime + 1);
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    bool rewrite;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, true},
      {"as the store writes it", tree_bytes(h), false},
      {"a task that was running", tree_bytes(running), true},
  };
  for (const bool fails : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", failing write" : ""));
      std::filesystem::remove_all(data());
      if (c.bytes) {
        write_history(*c.bytes);
        ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
      }
      auto opened = HistoryStore::open_unwritten(data());
      ASSERT_TRUE(opened) << opened.error().message;
      EXPECT_EQ(opened->rewrite, c.rewrite);
      EXPECT_EQ(std::filesystem::exists(file()), c.bytes.has_value());
      if (c.bytes) {
        EXPECT_EQ(read_history(), *c.bytes);
      }
      if (!c.rewrite) continue;

      HistoryStore& store = *opened->store;
      if (fails) {
        store.replace_writer([](const std::filesystem::path&, std::string_view) {
          return std::expected<void, store::WriteError>(std::unexpect, store::WriteError{EIO});
        });
        auto written = store.write_opened();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, storage::save_failed().message);
        EXPECT_EQ(store.error(), storage::save_failed().message);
        EXPECT_EQ(std::filesystem::exists(file()), c.bytes.has_value());
        if (c.bytes) {
          EXPECT_EQ(read_history(), *c.bytes);
        }
        continue;
      }
      ASSERT_TRUE(store.write_opened());
      EXPECT_FALSE(store.error());
      History held;
      held.tasks = store.snapshots();
      EXPECT_EQ(read_history(), tree_bytes(held));
      // What a plain opening of the same file writes, and then leaves alone.
      const std::string written = read_history();
      opened->store.reset();
      ASSERT_TRUE(open_store());
      EXPECT_EQ(read_history(), written);
    }
  }
}

TEST_F(HistoryRewrite, AnUnwrittenOpeningStillWritesEveryLaterChange) {
  History h;
  h.tasks = {make_task(TaskStatus::Completed, kBaseTime)};
  write_history(tree_bytes(h));
  ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
  auto store = open_store();
  ASSERT_TRUE(store);
  AgentTask task = h.tasks[0];
  task.result = "A later answer.";
  task.touch(kBaseTime + 1);
  ASSERT_TRUE(store->update(task));
  h.tasks[0] = task;
  EXPECT_EQ(read_history(), tree_bytes(h));
}

// Between changes the store holds no copy of the file's bytes, only where each task lies in them,
// and takes them back from the file for the next change. A file changed by anything else in the
// meantime must not lend its bytes to that change.
TEST_F(HistoryRewrite, AFileChangedBetweenWritesLendsNothingToTheNext) {
  struct Case {
    const char* name;
    std::function<void(const std::string& current, const std::string& earlier)> change;
  };
  const std::vector<Case> cases = {
      {"left alone", [](const std::string&, const std::string&) {}},
      {"removed",
       [this](const std::string&, const std::string&) { std::filesystem::remove(file()); }},
      {"emptied", [this](const std::string&, const std::string&) { write_history(""); }},
      {"one byte changed",
       [this](const std::string& current, const std::string&) {
         std::string changed = current;
         changed[changed.size() / 2] ^= 1;
         write_history(changed);
       }},
      {"one byte shorter",
       [this](const std::string& current, const std::string&) {
         write_history(current.substr(0, current.size() - 1));
       }},
      {"its earlier bytes",
       [this](const std::string&, const std::string& earlier) { write_history(earlier); }},
  };
  // Each change the store can make after the file was changed: every one writes from the image.
  struct Next {
    const char* name;
    std::function<bool(HistoryStore&, History&)> apply;
  };
  const std::vector<Next> nexts = {
      {"a new task",
       [](HistoryStore& store, History& expected) {
         AgentTask task = make_task(TaskStatus::Completed, kBaseTime + 50);
         expected.tasks.insert(expected.tasks.begin(), task);
         return store.update(task).has_value();
       }},
      {"a changed task",
       [](HistoryStore& store, History& expected) {
         AgentTask& task = expected.tasks.back();
         task.result = "Another answer.";
         return store.update(task).has_value();
       }},
      {"a new helper",
       [](HistoryStore& store, History& expected) {
         helpers::Helper helper = stored_helper("Later helper");
         expected.helpers.push_back(helper);
         return store.add_helper(helper).has_value();
       }},
      {"a flush", [](HistoryStore& store, History&) { return store.flush().has_value(); }},
  };
  for (const Case& c : cases) {
    for (const Next& next : nexts) {
      SCOPED_TRACE(std::string(c.name) + ", then " + next.name);
      std::filesystem::remove_all(data());
      History expected;
      for (int i = 0; i < 4; ++i)
        expected.tasks.push_back(make_task(TaskStatus::Completed, kBaseTime + 10 - i));
      write_history(tree_bytes(expected));
      ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
      auto store = open_store();
      ASSERT_TRUE(store);
      const std::string earlier = read_history();
      AgentTask changed = expected.tasks[1];
      changed.push_status("A step.", kBaseTime);
      ASSERT_TRUE(store->update(changed));
      expected.tasks[1] = changed;
      ASSERT_EQ(read_history(), tree_bytes(expected));

      c.change(read_history(), earlier);
      ASSERT_TRUE(next.apply(*store, expected));
      EXPECT_EQ(read_history(), tree_bytes(expected));
      EXPECT_EQ(store->snapshots(), expected.tasks);
    }
  }
}

}  // namespace
