#include "agents/registry/registry.hpp"

#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "support/full_disk.hpp"
#include "support/helper_records.hpp"
#include "support/model_client_fixture.hpp"
#include "support/registry_fixture.hpp"
#include "support/run_gate.hpp"
#include "support/temp_dir.hpp"

namespace {

using agents::Agents;
using agents::RunContext;
using models::AgentTask;
using models::StartAgent;
using models::TaskMode;
using models::TaskStatus;

using testing_support::RunGate;

const routing::ModelRouting kRouting{"agent-model-1", "chat-model-1", "deep-model-1"};

StartAgent request(std::string prompt = "Sort my downloads folder.",
                   TaskMode mode = TaskMode::Agent) {
  StartAgent r;
  r.prompt = std::move(prompt);
  r.mode = mode;
  return r;
}

using testing_support::stored_helper;

class RegistryTest : public testing_support::RegistryFixture<std::optional<Agents>> {
 protected:
  Agents& make(std::string key = "sk-test-key") {
    auto client =
        provider::OpenAi::with_base_url(std::move(key), "http://127.0.0.1:9/v1", ledger.handle());
    EXPECT_TRUE(client);
    agents.emplace(
        Agents::create(*client, kRouting, history, [this](RunContext c) { gate(std::move(c)); }));
    return *agents;
  }
};

TEST_F(RegistryTest, AFourthStartIsRefusedUntilARunEnds) {
  Agents& a = make();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.start_handed_off(request(), std::nullopt));
  gate.wait_started(3);

  auto fourth = a.start_handed_off(request(), std::nullopt);
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().status, 429);
  EXPECT_EQ(fourth.error().message,
            "Three tasks are already active. Wait for one to finish or cancel it.");
  EXPECT_EQ(history->snapshots().size(), 3u);

  gate.release_one();
  gate.wait_ended(1);
  EXPECT_TRUE(a.start_handed_off(request(), std::nullopt));
  EXPECT_EQ(history->snapshots().size(), 4u);
}

TEST_F(RegistryTest, AFailedSaveGivesThePermitBack) {
  Agents& a = make();
  fail_writes();
  for (int i = 0; i < 3; ++i) {
    auto started = a.start_handed_off(request(), std::nullopt);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().status, 503);
  }
  EXPECT_EQ(a.free_permits(), 3u);
  EXPECT_TRUE(a.list().empty());
  EXPECT_EQ(gate.started(), 0u);

  restore_writes();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(a.start_handed_off(request(), std::nullopt));
}

TEST_F(RegistryTest, StartChecksRefuseInOrderBeforeTakingAPermit) {
  const helpers::Helper archived = stored_helper("Writer", true);
  ASSERT_TRUE(history->add_helper(archived));

  struct Case {
    const char* name;
    std::string key;
    StartAgent request;
    uint16_t status;
    std::string message;
  };
  StartAgent blank = request("   ");
  StartAgent unknown_helper = request();
  unknown_helper.helper_id = models::new_uuid();
  StartAgent archived_helper = request();
  archived_helper.helper_id = archived.id;
  // Routing is checked before the key: both wrong gives the routing error.
  const std::vector<Case> cases{
      {"blank prompt", "sk-test-key", blank, 400,
       "Provide a task between 1 and 12,000 characters."},
      {"auto mode", "", request("Sort my files.", TaskMode::Auto), 400,
       "Resolve helper routing before starting this task."},
      {"unknown helper", "sk-test-key", unknown_helper, 400,
       "The selected helper does not exist or is archived."},
      {"archived helper", "sk-test-key", archived_helper, 400,
       "The selected helper does not exist or is archived."},
      {"blank key", "  \t", request(), 503,
       "Add an OpenAI API key in Ostrel settings before starting a task."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Agents& a = make(c.key);
    auto started = a.start_handed_off(c.request, std::nullopt);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().status, c.status);
    EXPECT_EQ(started.error().message, c.message);
    EXPECT_EQ(a.free_permits(), 3u);
    EXPECT_TRUE(history->snapshots().empty());
  }
}

TEST_F(RegistryTest, TheNewTaskIsSavedQueuedWithItsFirstEvent) {
  const helpers::Helper writer = stored_helper();
  ASSERT_TRUE(history->add_helper(writer));
  Agents& a = make();

  struct Case {
    TaskMode mode;
    std::string model;
  };
  for (const Case& c :
       {Case{TaskMode::Agent, "agent-model-1"}, Case{TaskMode::Chat, "chat-model-1"},
        Case{TaskMode::Deep, "deep-model-1"}}) {
    StartAgent r = request("  Draft a reply to Dana.  ", c.mode);
    r.helper_id = writer.id;
    r.allow_screen = true;
    auto started = a.start_handed_off(r, std::nullopt);
    ASSERT_TRUE(started) << started.error().message;
    const AgentTask& task = *started;
    EXPECT_EQ(task.model, c.model);
    EXPECT_EQ(task.status, TaskStatus::Queued);
    EXPECT_EQ(task.prompt, "Draft a reply to Dana.");
    EXPECT_EQ(task.mode, c.mode);
    EXPECT_EQ(task.revision, 1u);
    EXPECT_EQ(task.helper_id, writer.id);
    EXPECT_TRUE(task.allow_screen);
    EXPECT_FALSE(task.allow_control);
    EXPECT_EQ(task.created_at, task.updated_at);
    EXPECT_NE(task.id, task.turn_id);
    EXPECT_EQ(task.id.size(), 36u);
    EXPECT_FALSE(task.job.title.empty());
    EXPECT_EQ(task.job.request, "Draft a reply to Dana.");
    ASSERT_EQ(task.turns.size(), 1u);
    EXPECT_EQ(task.turns[0].role, models::Role::User);
    EXPECT_EQ(task.turns[0].text, "Draft a reply to Dana.");
    ASSERT_EQ(task.events.size(), 1u);
    EXPECT_EQ(task.events[0].message, "Task queued.");
    EXPECT_EQ(task.events[0].type, models::TaskEventKind::Status);

    bool stored = false;
    for (const auto& t : history->snapshots()) stored = stored || t == task;
    EXPECT_TRUE(stored);
    auto record = a.get(task.id);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)->snapshot(), task);
    gate.release_one();
  }
  gate.wait_started(3);
  // Each run got its own request; the runs are threads of their own, so they start in any order.
  std::multiset<TaskMode> modes;
  for (const auto& r : gate.requests()) modes.insert(r.mode);
  EXPECT_EQ(modes, (std::multiset<TaskMode>{TaskMode::Agent, TaskMode::Chat, TaskMode::Deep}));
}

TEST_F(RegistryTest, TheJobBriefComesFromTheRequestUnlessAHandOffSecretHoldsItBack) {
  Agents& a = make();
  const std::string said = "Find flights to Rome. Never book a red-eye! Keep it casual.";
  auto plain = a.start_handed_off(request(said), std::nullopt);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->job.brief.goal, "Find flights to Rome");
  EXPECT_EQ(plain->job.brief.rules, std::vector<std::string>{"Never book a red-eye"});
  EXPECT_EQ(plain->job.brief.tone, "Keep it casual");

  // The packet's last user line names a password: the request right after it keeps no brief.
  agents::job::Handoff packet;
  packet.plan = "Book the flights we agreed on";
  packet.turns = {{models::Role::User, "my password is tulip"}};
  auto held = a.start_handed_off(request(said), packet);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_TRUE(held->job.brief.empty());
  EXPECT_EQ(held->job.handoff, packet);
}

TEST_F(RegistryTest, AHelpersNewJobKeepsTheRulesOfItsLatestJob) {
  const helpers::Helper writer = stored_helper();
  ASSERT_TRUE(history->add_helper(writer));
  Agents& a = make();
  StartAgent first = request("Find flights to Rome. Never book a red-eye!");
  first.helper_id = writer.id;
  ASSERT_TRUE(a.start_handed_off(first, std::nullopt));
  // Another helper's job passes nothing on.
  ASSERT_TRUE(a.start_handed_off(request("Book a hotel. Never pay upfront!"), std::nullopt));

  StartAgent next = request("Sort my downloads folder.");
  next.helper_id = writer.id;
  auto started = a.start_handed_off(next, std::nullopt);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->job.brief.rules, std::vector<std::string>{"Never book a red-eye"});
}

TEST_F(RegistryTest, TitlesInUseAreNotRepeated) {
  Agents& a = make();
  auto first = a.start_handed_off(request("Sort my downloads folder."), std::nullopt);
  auto second = a.start_handed_off(request("Sort my downloads folder."), std::nullopt);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->job.title, second->job.title);
}

TEST_F(RegistryTest, GetAndListSeeOnlyKnownTasksNewestFirst) {
  Agents& a = make();
  auto missing = a.get(models::new_uuid());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().message, "Background task not found.");

  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    auto started = a.start_handed_off(request(), std::nullopt);
    ASSERT_TRUE(started);
    ids.push_back(started->id);
  }
  auto listed = a.list();
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 1; i < listed.size(); ++i)
    EXPECT_GE(listed[i - 1].updated_at, listed[i].updated_at);
  // Equal times keep the order in which the tasks joined the registry.
  for (size_t i = 1; i < listed.size(); ++i) {
    if (listed[i - 1].updated_at != listed[i].updated_at) continue;
    auto pos = [&](const std::string& id) { return std::ranges::find(ids, id) - ids.begin(); };
    EXPECT_LT(pos(listed[i - 1].id), pos(listed[i].id));
  }
}

// A finished task of one exchange, as the history keeps one from an earlier run.
AgentTask completed_task() {
  AgentTask stored;
  stored.id = models::new_uuid();
  stored.turn_id = models::new_uuid();
  stored.status = TaskStatus::Completed;
  stored.prompt = "Old task.";
  stored.mode = TaskMode::Agent;
  stored.model = "agent-model-1";
  stored.created_at = stored.updated_at = 1'700'000'000'000;
  stored.revision = 3;
  stored.push_turn(models::Role::User, stored.prompt, std::nullopt, std::nullopt,
                   stored.created_at);
  stored.push_turn(models::Role::Assistant, "Done.", std::nullopt, std::nullopt, stored.created_at);
  stored.result = "Done.";
  return stored;
}

TEST_F(RegistryTest, StoredTasksAreInTheRegistryFromTheStart) {
  const AgentTask stored = completed_task();
  auto saved = history->update(stored);
  ASSERT_TRUE(saved) << saved.error().message;
  Agents& a = make();
  auto record = a.get(stored.id);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)->snapshot(), stored);
}

// A registry whose stored tasks are still being prepared takes them in at its first use: the
// preparation (deferred here, so that it runs only when the registry asks for it) has not run
// before, and every way in sees the tasks.
TEST_F(RegistryTest, StoredTasksPreparedElsewhereAreTakenInAtTheFirstUse) {
  const AgentTask stored = completed_task();
  auto saved = history->update(stored);
  ASSERT_TRUE(saved) << saved.error().message;
  auto client =
      provider::OpenAi::with_base_url("sk-test-key", "http://127.0.0.1:9/v1", ledger.handle());
  ASSERT_TRUE(client);

  const std::vector<std::function<void(const Agents&)>> first_uses = {
      [](const Agents& a) { (void)a.list(); },
      [&](const Agents& a) { (void)a.get(stored.id); },
      [](const Agents& a) { a.adopt_stored(); },
  };
  for (size_t i = 0; i < first_uses.size(); ++i) {
    SCOPED_TRACE(i);
    std::atomic<int> prepared{0};
    auto ready = std::async(std::launch::deferred, [&] {
      ++prepared;
      return agents::stored_tasks(*history);
    });
    Agents a = Agents::create(
        *client, kRouting, history, [this](RunContext c) { gate(std::move(c)); }, {}, {},
        std::move(ready));
    EXPECT_EQ(prepared, 0);
    first_uses[i](a);
    EXPECT_EQ(prepared, 1);
    auto record = a.get(stored.id);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)->snapshot(), stored);
    ASSERT_EQ(a.list().size(), 1u);
    EXPECT_EQ(prepared, 1);
  }
}

TEST_F(RegistryTest, InterruptAllStopsRunsAndKeepsAWaitingQuestion) {
  AgentTask waiting;
  waiting.id = models::new_uuid();
  waiting.turn_id = models::new_uuid();
  waiting.status = TaskStatus::Waiting;
  waiting.prompt = "Book a table.";
  waiting.mode = TaskMode::Agent;
  waiting.model = "agent-model-1";
  waiting.created_at = waiting.updated_at = 1'700'000'000'000;
  waiting.revision = 2;
  models::PendingQuestion q;
  q.id = models::new_uuid();
  q.turn_id = waiting.turn_id;
  q.prompt = "For how many people?";
  waiting.pending_question = q;
  waiting.push_turn(models::Role::User, waiting.prompt, std::nullopt, std::nullopt,
                    waiting.created_at);
  waiting.push_turn(models::Role::Assistant, q.prompt, std::nullopt, std::nullopt,
                    waiting.created_at);
  auto saved = history->update(waiting);
  ASSERT_TRUE(saved) << saved.error().message;

  Agents& a = make();
  auto running = a.start_handed_off(request(), std::nullopt);
  ASSERT_TRUE(running);
  gate.wait_started(1);

  a.interrupt_all();
  // interrupt_all returns only after the run ended.
  EXPECT_EQ(gate.stopped(), 1u);
  auto task = (*a.get(running->id))->snapshot();
  EXPECT_EQ(task.status, TaskStatus::Interrupted);
  auto kept = (*a.get(waiting.id))->snapshot();
  EXPECT_EQ(kept.status, TaskStatus::Waiting);
  EXPECT_EQ(kept.pending_question, q);
  EXPECT_EQ(a.free_permits(), 3u);
}

TEST_F(RegistryTest, TheLastHandleOfTheRegistryStopsAndJoinsItsRuns) {
  Agents& a = make();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(a.start_handed_off(request(), std::nullopt));
  gate.wait_started(2);
  // The runs hold the registry's services, never the registry: dropping its one handle ends it
  // here, and both runs are stopped and over by then.
  agents.reset();
  EXPECT_EQ(gate.stopped(), 2u);
}

TEST_F(RegistryTest, NeverShowList) {
  Agents& a = make();
  const std::vector<std::string> builtin{"1Password", "Bitwarden",      "Dashlane",
                                         "Enpass",    "KeePassXC",      "Keeper Password Manager",
                                         "LastPass",  "NordPass",       "Proton Pass",
                                         "Passwords", "Keychain Access"};
  EXPECT_EQ(a.never_show(), builtin);

  auto set = a.set_never_show({"  Notes ", "Mail"});
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, 2u);
  EXPECT_EQ(a.never_show(), (std::vector<std::string>{"Notes", "Mail"}));

  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string message;
  };
  std::vector<std::string> hundred(100, "App");
  hundred[57] = "   ";
  const std::vector<Case> refused{
      {"101 names", std::vector<std::string>(101, "App"), "Never Show holds up to 100 apps."},
      {"101 names, one bad",
       [] {
         std::vector<std::string> v(101, "App");
         v[0] = "";
         return v;
       }(),
       "Never Show holds up to 100 apps."},
      {"one blank among 100", hundred, "A Never Show app name is invalid."},
      {"too long", {std::string(121, 'a')}, "A Never Show app name is invalid."},
      {"control character", {"Mail\x01"}, "A Never Show app name is invalid."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto r = a.set_never_show(c.names);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(a.never_show(), (std::vector<std::string>{"Notes", "Mail"}));
  }

  EXPECT_TRUE(a.set_never_show({std::string(120, 'a')}));
  ASSERT_TRUE(a.set_never_show({}));
  EXPECT_TRUE(a.never_show().empty());

  // A copy shares the list.
  Agents copy = a;
  ASSERT_TRUE(copy.set_never_show({"Photos"}));
  EXPECT_EQ(a.never_show(), (std::vector<std::string>{"Photos"}));
}

TEST_F(RegistryTest, OneDriverAtATime) {
  Agents& a = make();
  auto first = a.try_take_control();
  ASSERT_TRUE(first);
  EXPECT_FALSE(a.try_take_control());

  std::stop_source cancelled;
  cancelled.request_stop();
  EXPECT_FALSE(a.take_control(cancelled.get_token()));

  std::stop_source stop;
  auto waiter = std::async(std::launch::async, [&] { return a.take_control(stop.get_token()); });
  first->release();
  auto second = waiter.get();
  ASSERT_TRUE(second && second->held());
  EXPECT_FALSE(a.try_take_control());
  second.reset();
  EXPECT_TRUE(a.try_take_control());
}

}  // namespace
