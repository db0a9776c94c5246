#pragma once
// A registry over a temporary history whose runs wait until the test lets them end (or the
// registry stops them), with the task routes over a state that holds it.

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agents/job/job_settings_store.hpp"
#include "agents/registry/registry.hpp"
#include "agents/routes/routes.hpp"
#include "helpers/helpers.hpp"
#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "support/full_disk.hpp"
#include "support/helper_records.hpp"
#include "support/model_client_fixture.hpp"
#include "support/registry_fixture.hpp"
#include "support/route_harness.hpp"
#include "support/run_gate.hpp"
#include "support/temp_dir.hpp"

namespace agents_routes_test {

using agents::Agents;
using agents::RunContext;
using models::AgentTask;
using models::TaskMode;
using models::TaskStatus;

using testing_support::RunGate;

inline const routing::ModelRouting kRouting{"agent-model-1", "chat-model-1", "deep-model-1"};

// A stored task in the given state, one user turn asking `prompt`.
inline AgentTask task_in(TaskStatus status, std::string prompt = "Sort my downloads folder.") {
  AgentTask t;
  t.id = models::new_uuid();
  t.turn_id = models::new_uuid();
  t.status = status;
  t.prompt = prompt;
  t.mode = TaskMode::Agent;
  t.model = "agent-model-1";
  t.created_at = t.updated_at = 1'700'000'000'000;
  t.revision = 3;
  t.job.title = "Sort downloads";
  t.job.request = prompt;
  t.push_turn(models::Role::User, prompt, std::nullopt, std::nullopt, t.created_at);
  t.push_status("Task queued.", t.created_at);
  return t;
}

// A task waiting on a question of that purpose.
inline AgentTask waiting_on(models::QuestionPurpose purpose) {
  AgentTask t = task_in(TaskStatus::Waiting);
  models::PendingQuestion q;
  q.id = models::new_uuid();
  q.turn_id = t.turn_id;
  q.prompt = "Shall I go on?";
  q.options = {{"yes", "Yes"}, {"no", "No"}};
  q.purpose = purpose;
  t.pending_question = q;
  t.push_turn(models::Role::Assistant, q.prompt, std::nullopt, std::nullopt, t.created_at);
  return t;
}

using testing_support::stored_helper;

class TaskFixture : public testing_support::RegistryFixture<std::shared_ptr<Agents>> {
 protected:
  // Saves a task before the registry is made, so the registry starts with it.
  AgentTask seed(const AgentTask& task) {
    EXPECT_TRUE(history->update(task));
    return task;
  }

  Agents& make(uint32_t not_now_minutes = 30, std::string key = "sk-test-key") {
    auto client =
        provider::OpenAi::with_base_url(std::move(key), "http://127.0.0.1:9/v1", ledger.handle());
    EXPECT_TRUE(client);
    helper_service = std::make_shared<helpers::Helpers>(*client, kRouting.chat, history);
    auto settings = agents::job::JobSettingsStore::memory();
    agents::job::JobSettings chosen = settings.get();
    chosen.not_now_minutes = not_now_minutes;
    EXPECT_TRUE(settings.save(chosen));
    agents = std::make_shared<Agents>(Agents::create(
        *client, kRouting, history, [this](RunContext c) { gate(std::move(c)); },
        {.job_settings = std::make_shared<agents::job::JobSettingsStore>(std::move(settings))}));
    return *agents;
  }

  testing_support::RouteHarness api() {
    app::Routes routes = agents::routes::task_routes();
    for (auto& r : agents::routes::reply_routes()) routes.push_back(std::move(r));
    return testing_support::RouteHarness(
        {.history = history, .agents = agents, .helpers = helper_service}, std::move(routes));
  }

  AgentTask stored(const std::string& id) const {
    for (auto& t : history->snapshots())
      if (t.id == id) return t;
    ADD_FAILURE() << "no stored task " << id;
    return {};
  }

  // The routing's helpers service, over the same unreachable model service as the registry.
  std::shared_ptr<helpers::Helpers> helper_service;
};

}  // namespace agents_routes_test
