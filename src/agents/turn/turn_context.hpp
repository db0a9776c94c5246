#pragma once
// What a turn sends the model besides the instructions and the tools, built once at its start:
// the earlier conversation and the current request, and the messages of the task's helper before
// them (its identity and what its memory, files, working folder and connected apps bring).
//
// The helper's pieces are handed in as plain values by the context hook that asks their owners;
// this keeps the builders pure functions of what they are given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/turn/turn_input.hpp"
#include "app/model_routing.hpp"
#include "artifacts/artifact_summary.hpp"
#include "models/json.hpp"
#include "receipt/ledger.hpp"
#include "records/agent_requests.hpp"
#include "records/task.hpp"

namespace agents {

// What a turn knows of the task's helper.
struct TurnHelper {
  std::string name;
  std::string role;
  std::string description;
  // The helper's memory without this task (instructions, notes, earlier tasks), as its owner
  // writes it; none when it has none.
  std::optional<models::json::Value> memory;
  // The helper's generated files.
  std::vector<artifacts::ArtifactSummary> files;
  // The last component of the helper's working folder; none when the helper has no folder.
  std::optional<std::string> work_folder;
};

struct HelperContext {
  // None when the task has no helper or its helper is no longer stored.
  std::optional<TurnHelper> helper;
};

// The earlier conversation, then the current request.
std::vector<models::json::Sorted> conversation_input(const models::StartAgent& request,
                                                     const models::AgentTask& task,
                                                     const HandoffTexts& handoffs = {});

// Puts the helper's messages at the front of the input: identity, working folder, connected apps,
// file list, memory. The connected-app note opens the input also for a task without a helper.
void add_helper_context(const HelperContext& context, std::vector<models::json::Sorted>& input);

// Whether the helper's memory holds anything worth sending: non-blank instructions or notes, or
// at least one earlier task.
bool memory_has_content(const models::json::Value& memory);

// The agent model for auto and agent, the chat model for chat, the deep model for deep.
const std::string& mode_model(models::TaskMode mode, const routing::ModelRouting& routing);

// The mode's model, or the chat model while the month's spending asks for the cheaper one.
std::string turn_model(models::TaskMode mode, const routing::ModelRouting& routing,
                       receipt::Ledger& ledger, uint64_t now = models::now_ms());

}  // namespace agents
