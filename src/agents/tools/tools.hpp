#pragma once
// The tool calls of a turn other than the question and the desktop actions: the size limit of
// each tool's arguments, the handler chosen by the tool's exact name, and the tool-failure object
// by which a refusal the model should work around is told.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/registry/registry.hpp"
#include "agents/task/task_record.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/question.hpp"

namespace agents {

inline constexpr size_t kWriteArtifactArgumentBytes = 6'293'504;
inline constexpr size_t kConnectedToolArgumentBytes = 131'072;
inline constexpr size_t kToolArgumentBytes = 16'384;

inline constexpr std::string_view kArgumentsTooLong = "Tool arguments exceeded their size limit.";
inline constexpr std::string_view kMalformedArguments =
    "The model returned malformed tool arguments.";
inline constexpr std::string_view kToolNotAvailable = "This tool is not available in this version.";
inline constexpr std::string_view kConnectedAppsNotConfigured =
    "Connected-app tools are not configured.";
inline constexpr std::string_view kNoAgentFolder = "No agent folder is set up for this helper.";
inline constexpr std::string_view kChromeNotAvailable = "Chrome isn't available for this task.";
inline constexpr std::string_view kWebReadingOff = "Reading web pages is turned off in Settings.";
inline constexpr std::string_view kMayNotRepeat =
    "Only a helper's own job can repeat, and a scheduled run can't change its schedule.";
inline constexpr std::string_view kMayNotCreateRoutines = "This job cannot create routines.";

// {"error": message, "ok": false}.
models::json::Sorted tool_failure(std::string_view message);
models::json::Sorted tool_failure(const models::AppError& error);

// The most bytes a tool's arguments text may have, measured before it is parsed.
size_t argument_limit(std::string_view tool);

// A call's arguments text read for the tool: within the tool's size limit (else 400 "Tool
// arguments exceeded their size limit.") and JSON (else 400 "The model returned malformed tool
// arguments.").
models::Result<models::json::Value> read_arguments(std::string_view tool, std::string_view text);

// What a tool handler knows of its turn, fixed at the turn's start.
struct ToolTurn {
  const Agents& agents;
  std::shared_ptr<TaskRecord> record;
  // The request's prompt: the current request text.
  std::string current_request;
  // Whether the job may schedule itself (routines store, helper and a job that is no routine's
  // run).
  bool may_schedule = false;
};

// How a call that did not fail the turn ends: an output value for the model, or a question that
// ends the turn.
using ToolOutcome = std::variant<models::json::Sorted, models::PendingQuestion>;

// Runs the handler of the exact tool name; none when no handler here takes the name (the desktop
// tools and names nobody knows). An error fails the turn.
std::optional<models::Result<ToolOutcome>> run_tool(const ToolTurn& turn, std::string_view name,
                                                    const models::json::Value& arguments);

// A call of an agent-mode turn that no other handler takes: the desktop tools' own handlers for
// their seven names; any other name is told, as the call's output, that the tool is not
// available. The call's items go into the turn's input list.
models::Result<DesktopOutcome> run_desktop_tool(const DesktopCall& call, std::string_view name,
                                                std::string_view call_id,
                                                const models::json::Value& arguments);

}  // namespace agents
