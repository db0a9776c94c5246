// The one-way state: its settings file, the caution list, the answers to access questions and
// the clean-up of tasks that are gone.

#include "oneway/oneway.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "oneway/door_fakes.hpp"
#include "support/temp_dir.hpp"

namespace {

using oneway::OneWay;
using oneway::Settings;
using oneway::lease::LeaseKind;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(HostOf, FindsTheLowerCaseHostOfAnAddress) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://User:pw@WWW.Shop.Example:8443/cart?x=1#top", "shop.example"},
      {"http://a-b.example", "a-b.example"},
      {"shop.example", std::nullopt},
      {"https://www./x", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://sh_op.example", std::nullopt},
      {"https://" + std::string(254, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(oneway::host_of(c.url), c.host) << c.url;
}

TEST(SettingsFile, AnythingButAValidFileOpensWithTheDefaults) {
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: no file
    uint32_t minutes;
    std::vector<std::string> caution;
  } cases[] = {
      {"missing", std::nullopt, 15, {}},
      {"valid", R"({"leaseMinutes": 30, "caution": ["shop.example"]})", 30, {"shop.example"}},
      {"no caution", R"({"leaseMinutes": 0})", 0, {}},
      {"array form", R"([60, ["a.example"]])", 60, {"a.example"}},
      {"minutes not offered", R"({"leaseMinutes": 7})", 15, {}},
      {"no minutes", R"({"caution": []})", 15, {}},
      {"upper-case host", R"({"leaseMinutes": 30, "caution": ["Shop.example"]})", 15, {}},
      {"www host", R"({"leaseMinutes": 30, "caution": ["www.shop.example"]})", 15, {}},
      {"other members ignored", R"({"leaseMinutes": 30, "other": 1})", 30, {}},
      {"not json", "{", 15, {}},
      {"too large",
       R"({"leaseMinutes": 30, "caution": [)" + std::string(300'000, ' ') + "]}",
       15,
       {}},
  };
  // The oversized case is valid JSON, since its 300,000 spaces sit inside the array, so only its
  // size gets it refused.
  for (const auto& c : cases) {
    TempDir dir;
    if (c.bytes) write_file(dir / "oneway.json", *c.bytes);
    OneWay state = OneWay::open(dir.path());
    EXPECT_EQ(state.settings(), (Settings{c.minutes, c.caution})) << c.name;
    if (c.bytes) {
      EXPECT_EQ(read_file(dir / "oneway.json"), *c.bytes) << c.name;  // untouched
    }
  }
}

// The host given to change() is taken off the caution list, after trimming and lower-casing, so "
// SHOP.example " removes the stored "shop.example" and leaves "b.io".
TEST(SettingsFile, AChangeIsWrittenPrettyAndReadBack) {
  TempDir dir;
  write_file(dir / "oneway.json", R"({"leaseMinutes": 30, "caution": ["shop.example", "b.io"]})");
  OneWay state = OneWay::open(dir.path());
  auto changed = state.change({60, std::string("  SHOP.example ")});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (Settings{60, {"b.io"}}));
  // The exact text pins the two-space indent, the key order and the missing newline at the end.
  EXPECT_EQ(read_file(dir / "oneway.json"),
            "{\n  \"leaseMinutes\": 60,\n  \"caution\": [\n    \"b.io\"\n  ]\n}");
  // Opening a second state reads the file again, which proves the change reached the disk and not
  // just memory.
  EXPECT_EQ(OneWay::open(dir.path()).settings(), *changed);
  // An empty change stores the settings as they are.
  EXPECT_EQ(state.change({}), *changed);
}

TEST(SettingsFile, RefusedChangesLeaveEverythingAsItWas) {
  TempDir dir;
  OneWay state = OneWay::open(dir.path());
  // 45 is not one of the offered lengths, so it is refused with 400 as a bad request; a failed
  // write gives 503 instead.
  auto bad = state.change({45, std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  EXPECT_EQ(bad.error().message,
            "Choose 5, 15, 30, 60 or 120 minutes, or until the job finishes, for how long access "
            "lasts.");
  Settings many{15, {}};
  // 201 hosts are one more than the list may hold. store() refuses such a list, whereas caution()
  // makes room by dropping the oldest host.
  for (int i = 0; i < 201; ++i) many.caution.push_back("h" + std::to_string(i) + ".example");
  auto too_many = state.store(many);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "The caution list is invalid.");
  EXPECT_EQ(state.settings(), Settings{});
  // Both changes are checked before anything is written, so a refusal does not even create the
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir / "oneway.json"));
}

TEST(SettingsFile, ASaveThatCannotBeWrittenIs503AndChangesNothing) {
  TempDir dir;
  // The folder does not exist, so the write has to fail. Settings are adopted only after a
  // successful write, which is why the minutes are still 15 at the end.
  OneWay state = OneWay::open(dir / "missing-folder");
  auto failed = state.change({30, std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 503);
  EXPECT_EQ(failed.error().message, "Could not save One-Way Door settings.");
  EXPECT_EQ(state.lease_minutes(), 15u);
}

// The first save would overwrite contents that could not be read, so they are first put into a
// file with a longer name. Its suffix varies, so the test searches by prefix and expects exactly
// one match.
TEST(SettingsFile, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  TempDir dir;
  write_file(dir / "oneway.json", "{broken");
  OneWay state = OneWay::open(dir.path());
  ASSERT_TRUE(state.change({5, std::nullopt}));
  size_t aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("oneway.json.unreadable-")) {
      ++aside;
      EXPECT_EQ(read_file(entry.path()), "{broken");
    }
  EXPECT_EQ(aside, 1u);
}

TEST(Caution, AddsHostsOnceAndCoversTheirSubdomains) {
  OneWay state;
  // The result holds a bool, and these comparisons look at that value, not just at success: true
  // means the host was added, false that it or a parent domain was already listed.
  EXPECT_EQ(state.caution("WWW.Shop.Example"), true);
  EXPECT_EQ(state.settings().caution, std::vector<std::string>{"shop.example"});
  EXPECT_EQ(state.caution("shop.example"), false);
  EXPECT_EQ(state.caution("pay.shop.example"), false);
  EXPECT_TRUE(state.cautioned("Pay.Shop.example"));
  // A subdomain must end in a dot followed by the listed host, so sharing the last letters is not
  // enough.
  EXPECT_FALSE(state.cautioned("myshop.example"));
  auto bad = state.caution("not a host");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "That site can't be added to the caution list.");

  // Together with "shop.example" these 199 fill the list to its limit of 200. The next new host
  // still succeeds, but the first entry makes room for it.
  for (int i = 0; i < 199; ++i) ASSERT_TRUE(state.caution("h" + std::to_string(i) + ".example"));
  ASSERT_EQ(state.settings().caution.size(), 200u);
  EXPECT_EQ(state.caution("new.example"), true);
  EXPECT_EQ(state.settings().caution.size(), 200u);
  EXPECT_FALSE(state.cautioned("shop.example"));  // the oldest went
}

TEST(SettingsChanges, ChangesMadeAtOnceAreAllKept) {
  // Each change copies, checks, writes and adopts under one lock, so a change made at the same
  // moment as another never starts from settings the other is about to replace.
  struct Case {
    std::string name;
    bool with_file;
  } cases[] = {{"in memory", false}, {"with a file", true}};
  for (const auto& c : cases) {
    TempDir dir;
    // The file case adds a write to each change, which keeps the lock held longer and also lets
    // the stored copy be compared at the end.
    OneWay state = c.with_file ? OneWay::open(dir.path()) : OneWay();
    // Two threads adding 60 hosts each make 120, below the limit of 200, so a missing host can
    // only be a lost change and not one pushed out.
    constexpr int kEach = 60;
    const auto add = [&](const std::string& prefix) {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(state.caution(prefix + std::to_string(i) + ".example"));
    };
    std::jthread first(add, "a");
    std::jthread second(add, "b");
    // This thread alone changes the minutes. The host it removes was never listed, so it competes
    // with the other two without altering their result.
    std::jthread third([&] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(state.change({i % 2 == 0 ? 30u : 60u, std::string("gone.example")}));
    });
    // A jthread would join by itself only at the end of the scope, after the checks below, so the
    // joins are made here.
    first.join();
    second.join();
    third.join();
    const Settings settings = state.settings();
    EXPECT_EQ(settings.caution.size(), 2u * kEach) << c.name;
    for (const char* prefix : {"a", "b"})
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(state.cautioned(prefix + std::to_string(i) + ".example")) << c.name;
    // The third thread's last round has i = 59, which is odd and sets 60. No other thread touches
    // the minutes, so the final value is certain.
    EXPECT_EQ(settings.lease_minutes, 60u) << c.name;
    if (c.with_file) {
      EXPECT_EQ(OneWay::open(dir.path()).settings(), settings) << c.name;
    }
  }
}

// Adding a host keeps it in memory even when the write fails, so its caution applies until the
// program ends. That is the opposite of change(), which adopts nothing it could not save.
TEST(SettingsChanges, ACautionThatCannotBeSavedIsKeptInMemory) {
  TempDir dir;
  OneWay state = OneWay::open(dir / "missing-folder");
  auto added = state.add_caution("Shop.example");
  ASSERT_TRUE(added);
  // add_caution() reports the failed save as a kind of success, while caution() turns the same
  // outcome into a 503 error. The host is kept in both cases, so an error from caution() does not
  // mean the host is missing.
  EXPECT_EQ(*added, oneway::CautionAdded::Unsaved);
  EXPECT_TRUE(state.cautioned("shop.example"));
  EXPECT_EQ(state.add_caution("pay.shop.example"), oneway::CautionAdded::AlreadyListed);
  auto plain = state.caution("other.example");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().status, 503);
  EXPECT_TRUE(state.cautioned("other.example"));
  // A refused change still leaves everything as it was.
  ASSERT_FALSE(state.change({30, std::nullopt}));
  // Both hosts are there in the order they were added, and the minutes are 15 because the refused
  // 30 was not adopted.
  EXPECT_EQ(state.settings(), (Settings{15, {"shop.example", "other.example"}}));
}

// A task waiting on one question, whose id decides whether an answer matches the plan stored for
// it.
models::AgentTask waiting_task(std::string question_id) {
  models::AgentTask task;
  task.id = "t1";
  task.status = models::TaskStatus::Waiting;
  models::PendingQuestion q;
  q.id = std::move(question_id);
  task.pending_question = q;
  return task;
}

// The plan is tied to question q1. A matching answer grants or declines its access, and the reply
// "Yes." counts as allow despite its capital and full stop. An answer to q2, or a message that
// answers no question, does neither, yet the plan is still consumed.
TEST(Answers, AnAnswerToThePlannedQuestionGrantsOrDeclinesIt) {
  const oneway::lease::Planned planned{LeaseKind::Connector, "Gmail", "acct-1", "q1"};
  struct Case {
    std::string name;
    std::string question;
    std::string reply;
    // False means the message is a follow-up, so even the word "allow" grants nothing.
    bool answered;
    bool granted;
    bool declined;
  } cases[] = {
      {"allow", "q1", "allow", true, true, false},
      {"yes", "q1", "Yes.", true, true, false},
      {"not now", "q1", "deny", true, false, true},
      {"another question", "q2", "allow", true, false, false},
      {"a follow-up", "q1", "allow", false, false, false},
  };
  for (const auto& c : cases) {
    OneWay state;
    state.leases().plan("t1", planned);
    auto answer = state.answer_of(waiting_task(c.question), c.answered, c.reply);
    ASSERT_TRUE(state.apply_answer(answer)) << c.name;
    const uint64_t now = models::now_ms();
    EXPECT_EQ(state.leases().covers("t1", LeaseKind::Connector, "acct-1", now), c.granted)
        << c.name;
    EXPECT_EQ(state.leases().declined("t1", LeaseKind::Connector, "acct-1"), c.declined) << c.name;
    // If a plan were left behind, a later answer could grant an access that the user was no longer
    // being asked about.
    EXPECT_FALSE(state.leases().take_plan("t1")) << c.name;  // the plan is used up either way
  }
}

TEST(Answers, AFollowUpClearsTheDeclinesAndAnEndedTaskItsJobLeases) {
  OneWay state;
  state.leases().decline("t1", LeaseKind::Connector, "acct-1");
  // Zero minutes make this a lease for the job, so it has to go once the task has ended, although
  // its time limit is hours away.
  ASSERT_TRUE(
      state.leases().grant("t1", {LeaseKind::Drive, "mouse", {}, "q"}, 0, models::now_ms()));
  models::AgentTask done = waiting_task("q1");
  done.status = models::TaskStatus::Completed;
  // The false marks a new request and not an answer. Declines hold for one request, so they are
  // cleared and the access may be asked for again.
  ASSERT_TRUE(state.apply_answer(state.answer_of(done, false, "Next, please.")));
  EXPECT_FALSE(state.leases().declined("t1", LeaseKind::Connector, "acct-1"));
  EXPECT_TRUE(state.leases().live(models::now_ms()).empty());
}

// A task the registry does not know loses everything. A completed one loses its job lease, the
// Drive one granted with 0 minutes, but keeps its timed Chrome lease until that expires. A running
// task keeps its job lease.
TEST(Prune, ForgetsTasksTheRegistryNoLongerHolds) {
  OneWay state;
  const uint64_t now = models::now_ms();
  ASSERT_TRUE(state.leases().grant("gone", {LeaseKind::Chrome, "c", {}, "q"}, 15, now));
  ASSERT_TRUE(state.leases().grant("done", {LeaseKind::Drive, "d", {}, "q"}, 0, now));
  ASSERT_TRUE(state.leases().grant("done", {LeaseKind::Chrome, "c", {}, "q"}, 15, now));
  ASSERT_TRUE(state.leases().grant("live", {LeaseKind::Drive, "d", {}, "q"}, 0, now));
  state.leases().plan("gone", {LeaseKind::Chrome, "c", {}, "q"});
  state.leases().decline("gone", LeaseKind::Connector, std::nullopt);
  state.prune([](std::string_view id) -> std::optional<models::TaskStatus> {
    if (id == "done") return models::TaskStatus::Completed;
    if (id == "live") return models::TaskStatus::Running;
    return std::nullopt;
  });
  std::vector<std::pair<std::string, LeaseKind>> left;
  for (const auto& l : state.leases().live(now)) left.emplace_back(l.task_id, l.kind);
  EXPECT_EQ(left, (std::vector<std::pair<std::string, LeaseKind>>{{"done", LeaseKind::Chrome},
                                                                  {"live", LeaseKind::Drive}}));
  // The unknown task had a plan too, and tasks() lists planned tasks, so its absence here shows
  // that the plan was forgotten along with the lease.
  EXPECT_EQ(state.leases().tasks(), (std::set<std::string>{"done", "live"}));
}

TEST(Prune, AsksTheRegistryWithoutHoldingTheLeases) {
  // The registry answers under its own locks; a grant made meanwhile (an answer arriving on
  // another thread) must neither wait on pruning nor be dropped by it.
  OneWay state;
  const uint64_t now = models::now_ms();
  ASSERT_TRUE(state.leases().grant("gone", {LeaseKind::Chrome, "c", {}, "q"}, 15, now));
  ASSERT_TRUE(state.leases().grant("done", {LeaseKind::Drive, "d", {}, "q"}, 0, now));
  std::vector<std::string> asked;
  state.prune([&](std::string_view id) -> std::optional<models::TaskStatus> {
    asked.emplace_back(id);
    // If prune() held the leases' lock during this callback, the call to live() would block on it
    // or deadlock the test.
    EXPECT_EQ(state.leases().live(now).size() >= 1, true);  // the leases lock is free
    if (id == "done") {
      // A new task gets its lease while pruning is under way. It must be judged by its own status
      // and not dropped for being absent when pruning began.
      EXPECT_TRUE(state.leases().grant("live", {LeaseKind::Chrome, "c", {}, "q"}, 0, now));
      return models::TaskStatus::Completed;
    }
    if (id == "live") return models::TaskStatus::Running;
    return std::nullopt;
  });
  std::vector<std::string> left;
  for (const auto& l : state.leases().live(now)) left.push_back(l.task_id);
  // The completed task held only a job lease and the unknown one loses its lease outright, so just
  // the lease granted during the pruning remains.
  EXPECT_EQ(left, std::vector<std::string>{"live"});
  // The order in which tasks are asked about is not fixed by this test, so the ids are sorted
  // before comparing.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"done", "gone", "live"}));  // each asked once
}

TEST(Senses, AReplacementIsUsedByEveryTask) {
  OneWay state;
  // A null argument, meaning no task, still yields usable senses, so callers need no check of
  // their own before a replacement has been set.
  EXPECT_NE(state.senses_for(nullptr), nullptr);
  auto fake = std::make_shared<oneway_test::FakeSenses>();
  state.set_senses(fake);
  // Compares the pointers, so it is the very object that was set and not a copy of it.
  EXPECT_EQ(state.senses_for(nullptr), fake);
}

}  // namespace
