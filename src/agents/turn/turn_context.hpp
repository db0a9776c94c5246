#pragma once
// What a turn sends the model besides the instructions, built once at its start: the input list
// (helper identity and notes, the earlier conversation, the current request) and the tool list.
//
// The services a helper brings (its memory, files, working folder, timetable tool) and the
// connected-app tools are handed in as plain values by the turn, which asks their owners; this
// keeps the builder a pure function of what it is given.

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
  // The helper's generated files and the tools that write and read them.
  std::vector<artifacts::ArtifactSummary> files;
  std::vector<models::json::Sorted> file_tools;
  // The last component of the helper's working folder, and the folder tools; none when the
  // helper has no folder.
  std::optional<std::string> work_folder;
  std::vector<models::json::Sorted> work_folder_tools;
  // The timetable tool, when the job may schedule itself.
  std::optional<models::json::Sorted> repeat_tool;
};

struct TurnServices {
  // None when the task has no helper or its helper is no longer stored.
  std::optional<TurnHelper> helper;
  // The connected-app tools, when the connected-app service can be used now.
  std::optional<std::vector<models::json::Sorted>> connector_tools;
  HandoffTexts handoffs;
};

struct TurnContext {
  std::vector<models::json::Sorted> input;
  std::vector<models::json::Sorted> tools;
};

// With a helper the input starts: identity, working folder, connected apps, file list, memory;
// then the earlier conversation and the current request. The tools: the model's own (desktop
// tools in agent mode only), then files, connected apps, folder and timetable tools.
TurnContext build_turn_context(const models::StartAgent& request, const models::AgentTask& task,
                               const TurnServices& services);

// Whether the helper's memory holds anything worth sending: non-blank instructions or notes, or
// at least one earlier task.
bool memory_has_content(const models::json::Value& memory);

// The agent model for auto and agent, the chat model for chat, the deep model for deep.
const std::string& mode_model(models::TaskMode mode, const routing::ModelRouting& routing);

// The mode's model, or the chat model while the month's spending asks for the cheaper one.
std::string turn_model(models::TaskMode mode, const routing::ModelRouting& routing,
                       receipt::Ledger& ledger, uint64_t now = models::now_ms());

}  // namespace agents
