#include "agents/tools/tools.hpp"

#include <algorithm>
#include <array>

#include "agents/job/job_ops.hpp"
#include "agents/long_job/long_job.hpp"

namespace agents {

namespace {

using models::json::Sorted;

constexpr std::array<std::string_view, 4> kConnectedTools{"connector_search", "connector_execute",
                                                          "mcp_list_tools", "mcp_call_tool"};
constexpr std::array<std::string_view, 6> kFolderTools{
    "folder_list",       "folder_read",      "folder_write", "folder_write_spreadsheet",
    "agent_folder_list", "agent_folder_read"};
constexpr std::array<std::string_view, 3> kFileTools{"write_artifact", "write_spreadsheet",
                                                     "read_artifact"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

models::Result<ToolOutcome> output(Sorted value) {
  return ToolOutcome{std::move(value)};
}

// Under the task's save step: the notes go onto a copy that is saved whole, or not at all.
models::Result<ToolOutcome> job_notes(const ToolTurn& turn, const models::json::Value& arguments) {
  std::optional<models::Result<models::json::Value>> applied;
  auto active = turn.record->change([&](models::AgentTask& copy) {
    const job::NotesGuard guard = long_job::notes_guard(copy);
    applied = job::apply_notes(copy, arguments, guard);
  });
  if (!active) return std::unexpected(active.error());
  if (!*active || !applied) return output(tool_failure(models::AppError::cancelled()));
  if (!*applied) return output(tool_failure(applied->error()));
  return output(Sorted::parse(models::json::dump(**applied)));
}

}  // namespace

Sorted tool_failure(std::string_view message) {
  return Sorted{{"ok", false}, {"error", message}};
}

Sorted tool_failure(const models::AppError& error) {
  return tool_failure(error.message);
}

size_t argument_limit(std::string_view tool) {
  if (tool == "write_artifact") return kWriteArtifactArgumentBytes;
  if (tool == "connector_execute" || tool == "mcp_call_tool") return kConnectedToolArgumentBytes;
  return kToolArgumentBytes;
}

models::Result<models::json::Value> read_arguments(std::string_view tool, std::string_view text) {
  if (text.size() > argument_limit(tool)) {
    return std::unexpected(models::AppError::bad_request(kArgumentsTooLong));
  }
  auto parsed = models::json::parse(text, models::json::Duplicates::keep_last);
  if (!parsed) return std::unexpected(models::AppError::bad_request(kMalformedArguments));
  return std::move(*parsed);
}

std::optional<models::Result<ToolOutcome>> run_tool(const ToolTurn& turn, std::string_view name,
                                                    const models::json::Value& arguments) {
  // Connected apps, work folders, generated files, web pages and Chrome have no service in this
  // runtime yet: the model is told so and can carry on without them.
  if (one_of(kConnectedTools, name)) return output(tool_failure(kConnectedAppsNotConfigured));
  if (one_of(kFolderTools, name)) return output(tool_failure(kNoAgentFolder));
  if (one_of(kFileTools, name)) return output(tool_failure(kToolNotAvailable));
  if (name == "web_read") {
    if (!turn.agents.job_settings().get().read_web) return output(tool_failure(kWebReadingOff));
    return output(tool_failure(kToolNotAvailable));
  }
  if (name == "job_notes") return job_notes(turn, arguments);
  if (name == "set_job_timetable") {
    // Without a routines store no job may schedule; the refusal is the model's to work around.
    if (!turn.may_schedule) return output(tool_failure(kMayNotRepeat));
    return output(tool_failure(kToolNotAvailable));
  }
  if (name == "schedule_routine") {
    if (!turn.may_schedule) {
      return models::Result<ToolOutcome>(
          std::unexpected(models::AppError::forbidden(kMayNotCreateRoutines)));
    }
    return output(Sorted{{"error", kToolNotAvailable}});
  }
  if (name == "browser") return output(tool_failure(kChromeNotAvailable));
  return std::nullopt;
}

models::Result<DesktopOutcome> run_desktop_tool(const DesktopCall& call, std::string_view name,
                                                std::string_view call_id,
                                                const models::json::Value& arguments) {
  if (name == kSnapshotTool) return snapshot_call(call, call_id, arguments);
  if (is_desktop_tool(name)) return desktop_call(call, name, call_id, arguments);
  call.input.push_back(Sorted{{"type", "function_call_output"},
                              {"call_id", call_id},
                              {"output", models::json::dump(tool_failure(kToolNotAvailable))}});
  return DesktopOutcome(DesktopContinue{});
}

}  // namespace agents
