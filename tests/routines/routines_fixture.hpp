#pragma once
// A routine store, a task registry whose runs a test holds and ends, and a history with one
// helper, joined in an application state as the tick and the routes see it. The platform is a
// simulated Mac, so the sleep guard and the network are the scene's.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "agents/registry/registry.hpp"
#include "app/app_state.hpp"
#include "helpers/records/helper.hpp"
#include "models/ids.hpp"
#include "platform/sim/scene.hpp"
#include "provider/openai.hpp"
#include "routines/store/routines.hpp"
#include "storage/history_store.hpp"
#include "support/helper_records.hpp"
#include "support/model_client_fixture.hpp"
#include "support/run_gate.hpp"
#include "support/sim_scenes.hpp"
#include "support/temp_dir.hpp"

namespace routines_test {

inline constexpr uint64_t kStart = 1'800'000'000'000;

using testing_support::stored_helper;

class RoutinesFixture : public testing_support::SimulatedMacTest {
 protected:
  void SetUp() override {
    online(true);
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened);
    history = *opened;
    helper = stored_helper();
    ASSERT_TRUE(history->add_helper(helper));
    store = std::make_shared<routines::Routines>();
    build("sk-test-key");
  }
  void TearDown() override {
    if (state.agents) state.agents->interrupt_all();
  }

  // The state over a model client with this key (blank: no credential).
  void build(std::string key) {
    if (state.agents) state.agents->interrupt_all();
    auto client = provider::OpenAi::with_base_url(key, "http://127.0.0.1:9/v1", ledger.handle());
    ASSERT_TRUE(client);
    tool::TaskServices services;
    services.routines = store;
    auto agents = std::make_shared<agents::Agents>(agents::Agents::create(
        *client, {"agent-model-1", "chat-model-1", "deep-model-1"}, history,
        [this](agents::RunContext c) { gate(std::move(c)); }, services));
    state = app::AppState{};
    state.provider = std::make_shared<const provider::OpenAi>(*client);
    state.history = history;
    state.agents = agents;
    state.routines = store;
  }

  void online(bool on) {
    platform::sim::Scene scene;
    scene.reachability_flags = on ? 2u : 0u;
    mac = &use(std::move(scene));
  }

  // How many power assertions the simulated Mac has seen taken since the last `online`.
  size_t assertions_taken() const { return testing_support::logged(*mac, "\"power-assertion\""); }

  routines::Routine add(routines::Schedule schedule = {routines::Interval{60}},
                        bool run_now = true) {
    routines::CreateRoutine r;
    r.helper_id = helper.id;
    r.title = "Inbox digest";
    r.task = "Summarize my inbox.";
    r.schedule = std::move(schedule);
    r.run_now = run_now;
    auto created = store->create(r, kStart);
    EXPECT_TRUE(created) << created.error().message;
    return *created;
  }

  routines::Routine get(const std::string& id) { return *store->get(id); }

  // Ends the run of the task with this status and waits until its run is over.
  void finish(const std::string& task_id, models::TaskStatus status) {
    auto record = state.agents->get(task_id);
    ASSERT_TRUE(record);
    {
      auto locked = (*record)->lock();
      locked.task().status = status;
    }
    const size_t ended = ++ended_;
    gate.release_one();
    gate.wait_ended(ended);
  }

  testing_support::TempDir dir;
  testing_support::TestLedger ledger;
  std::shared_ptr<storage::HistoryStore> history;
  helpers::Helper helper;
  std::shared_ptr<routines::Routines> store;
  testing_support::RunGate gate;
  app::AppState state;
  platform::sim::SimulatedMac* mac = nullptr;

 private:
  size_t ended_ = 0;
};

}  // namespace routines_test
