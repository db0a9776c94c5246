#pragma once
// A task registry over a temporary task history and the fake model service, with the runtime's
// tool table, one task in it, and streamed replies made of output items: what a test of a turn and
// its tool calls starts from. A test that includes this links the composition root (ostrel_main).

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agents/registry/registry.hpp"
#include "agents/task/task_record.hpp"
#include "agents/turn/turn.hpp"
#include "main/tools.hpp"
#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

using models::json::Value;

inline Value message_item(std::string text) {
  return Value{{"type", "message"},
               {"role", "assistant"},
               {"content", Value::array({Value{{"type", "output_text"}, {"text", text}}})}};
}

inline Value call_item(std::string name, std::string call_id, std::string arguments) {
  return Value{{"type", "function_call"},
               {"name", std::move(name)},
               {"call_id", std::move(call_id)},
               {"arguments", std::move(arguments)}};
}

inline std::string sse_event(const Value& data) {
  return "data: " + models::json::dump(data) + "\n\n";
}

// A streamed reply that completes with these output items; `summary` streams first when given.
// `status` "incomplete" marks a reply that stopped at its output allowance.
inline ScriptedAnswer streamed_reply(Value output, std::string summary = {},
                                     std::string status = "completed") {
  std::string body = sse_event(Value{
      {"type", "response.created"}, {"sequence_number", 1}, {"response", Value{{"id", "resp_1"}}}});
  int seq = 2;
  if (!summary.empty()) {
    body += sse_event(Value{{"type", "response.reasoning_summary_text.delta"},
                            {"sequence_number", seq++},
                            {"output_index", 0},
                            {"summary_index", 0},
                            {"item_id", "r"},
                            {"delta", summary}});
  }
  Value response{{"id", "resp_1"},
                 {"status", status},
                 {"output", std::move(output)},
                 {"usage", Value{{"input_tokens", 3}, {"output_tokens", 5}}}};
  if (status == "incomplete") {
    response["incomplete_details"] = Value{{"reason", "max_output_tokens"}};
  }
  body += sse_event(
      Value{{"type", status == "incomplete" ? "response.incomplete" : "response.completed"},
            {"sequence_number", seq},
            {"response", std::move(response)}});
  return ScriptedAnswer::events({body});
}

inline ScriptedAnswer text_reply(std::string text) {
  return streamed_reply(Value::array({message_item(std::move(text))}));
}

inline ScriptedAnswer calls_reply(std::vector<Value> calls) {
  Value output = Value::array();
  for (auto& c : calls) output.push_back(std::move(c));
  return streamed_reply(std::move(output));
}

// A turn as its tools see it: over the task as it was when the view was made, a request, the
// registry's services and an input list of its own.
class ToolView {
 public:
  ToolView(const agents::Agents& agents, const std::shared_ptr<agents::TaskRecord>& record,
           models::StartAgent request, std::vector<models::json::Sorted> items = {},
           std::optional<helpers::Helper> helper = {})
      : task_(record->snapshot()),
        helper_(std::move(helper)),
        request_(std::move(request)),
        services_(agents.services()),
        cancellation_(record->cancellation()),
        calls_(agents::record_calls(record)),
        input(std::move(items)) {}
  ToolView(const ToolView&) = delete;
  ToolView& operator=(const ToolView&) = delete;

 private:
  models::AgentTask task_;
  std::optional<helpers::Helper> helper_;
  models::StartAgent request_;
  tool::TaskServices services_;
  std::shared_ptr<agents::Cancellation> cancellation_;
  tool::TaskRecordCalls calls_;

 public:
  std::vector<models::json::Sorted> input;
  tool::Slots slots;
  tool::Turn turn{task_, helper_, request_, services_, cancellation_, calls_, input, slots};
};

class TurnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened) << opened.error().message;
    history = *opened;
    history->replace_writer([this](const std::filesystem::path& path, std::string_view bytes) {
      auto written = store::write_atomic(path, bytes);
      std::lock_guard lock(saved_mu);
      saved.emplace_back(bytes);
      saved_cv.notify_all();
      return written;
    });
    make_registry();
  }
  // The registry over the history, with these services and the runtime's tools.
  void make_registry(tool::TaskServices services = {}) {
    if (agents) agents->interrupt_all();
    agents.reset();
    agents.emplace(agents::Agents::create(
        direct(fake, ledger), routing, history, [](agents::RunContext) {}, std::move(services),
        std::make_shared<const tool::Table>(main_entry::tools())));
  }
  void TearDown() override {
    if (agents) agents->interrupt_all();
  }

  // A queued task of one user turn with this prompt, saved and live.
  std::shared_ptr<agents::TaskRecord> make_task(models::TaskMode mode = models::TaskMode::Agent,
                                                std::string prompt = "Tidy my notes.",
                                                std::optional<std::string> helper_id = {}) {
    models::AgentTask task;
    task.id = models::new_uuid();
    task.status = models::TaskStatus::Queued;
    task.prompt = prompt;
    task.mode = mode;
    task.model = routing.agent;
    task.created_at = task.updated_at = models::now_ms();
    task.revision = 1;
    task.turn_id = models::new_uuid();
    task.helper_id = std::move(helper_id);
    task.push_turn(models::Role::User, prompt);
    auto saved_task = history->update(task);
    EXPECT_TRUE(saved_task) << saved_task.error().message;
    record = std::make_shared<agents::TaskRecord>(task, history);
    return record;
  }

  models::StartAgent request(models::TaskMode mode = models::TaskMode::Agent) const {
    models::StartAgent r;
    r.prompt = record ? record->snapshot().prompt : "Tidy my notes.";
    r.mode = mode;
    return r;
  }

  // The bodies of the model requests so far, parsed.
  std::vector<Value> bodies() const {
    std::vector<Value> out;
    for (const auto& r : fake.requests()) {
      auto parsed = models::json::parse(r.body);
      EXPECT_TRUE(parsed);
      out.push_back(parsed ? *parsed : Value());
    }
    return out;
  }

  // Waits until a save of the history holds this text.
  void wait_for_saved(std::string_view text) {
    std::unique_lock lock(saved_mu);
    saved_cv.wait(lock, [&] {
      for (const auto& s : saved) {
        if (s.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

  std::vector<std::string> event_texts() const {
    std::vector<std::string> out;
    for (const auto& e : record->snapshot().events) out.push_back(e.message);
    return out;
  }

  const routing::ModelRouting routing{"gpt-5.6-terra", "gpt-5.6-terra", "gpt-5.6-terra"};
  TempDir dir;
  TestLedger ledger;
  FakeModelService fake;
  std::shared_ptr<storage::HistoryStore> history;
  std::optional<agents::Agents> agents;
  std::shared_ptr<agents::TaskRecord> record;

  std::mutex saved_mu;
  std::condition_variable saved_cv;
  std::vector<std::string> saved;
};

}  // namespace testing_support
