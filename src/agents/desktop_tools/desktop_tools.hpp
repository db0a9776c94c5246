#pragma once
// The desktop tools of an agent-mode turn: `take_screen_snapshot`, which shows the model a
// veiled picture of one display, and the six actions that click, type, press keys, scroll, press
// a control or fill in a field. Every action acts on a fresh capture and uses it up; it asks for
// the user's consent first, passes the one-way and take-over checks, and leaves the turn
// unverified until the next capture.
//
// Every capture passes the desktop's own veil, over the task's Never Show list, before the model
// sees it. What other parts of the runtime decide (the drive leases, the one-way door, the
// take-over watch, the drive pause) reaches these handlers through `DesktopGuards`, so each can
// be put in where it is built.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/task/task_record.hpp"
#include "desktop/actions.hpp"
#include "desktop/desktop.hpp"
#include "desktop/geometry.hpp"
#include "look/veil.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/agent_requests.hpp"
#include "records/question.hpp"
#include "tool/task_services.hpp"
#include "tool/tool.hpp"

namespace agents {

inline constexpr std::string_view kSnapshotTool = "take_screen_snapshot";

inline constexpr std::string_view kNoDesktopTools =
    "Desktop tools are unavailable in chat and deep-answer modes.";
inline constexpr std::string_view kNoControl = "Computer control was not enabled for this task.";
inline constexpr std::string_view kNoScreen = "Screen sharing was not enabled for this task.";
inline constexpr std::string_view kSnapshotArguments =
    "take_screen_snapshot takes only a display number.";
inline constexpr std::string_view kBadDisplay = "display must be a display number from 1.";
inline constexpr std::string_view kCaptureFirst =
    "Capture a fresh screen before each computer action.";
inline constexpr std::string_view kStaleCapture =
    "The screenshot is stale. Capture again before controlling the computer.";
inline constexpr std::string_view kVeilFailed =
    "Tarvik couldn\u2019t cover private details on your screen, so it didn\u2019t share it. Try "
    "again.";
inline constexpr std::string_view kDesktopStopped = "The native desktop tool stopped unexpectedly.";
inline constexpr std::string_view kOwnAppTarget =
    "That point is on Tarvik itself. Pick a control in the app you are working in.";
inline constexpr std::string_view kNotDoneAfterPause =
    "Not done: you were paused and the user may have changed the screen. Capture a fresh screen "
    "with take_screen_snapshot, then decide this step again.";
inline constexpr std::string_view kInputDelivered = "Input event delivered.";
inline constexpr std::string_view kAskingToUseComputer = "Asking to use your computer.";
inline constexpr std::string_view kUnknownAppLabel = "Your Mac";
inline constexpr std::string_view kRoutineOneWay =
    "Scheduled routine runs leave steps that can't be undone for the user. Do not try it; finish "
    "everything else and say this step is ready for them.";

// How long a capture stays fresh for an action.
inline constexpr std::chrono::seconds kCaptureFreshFor{60};

// The take-over watch of a turn and where the task's own last action left the pointer. The
// watch is held type-erased: dropping the handle stops it.
struct Hands {
  std::shared_ptr<void> watch;
  std::optional<desktop::ScreenPoint> last_pointer;

  // Stops the watch and forgets the pointer, so the user's own mouse and keyboard use (at a
  // one-way door) is not taken for a take-over.
  void rest() {
    watch.reset();
    last_pointer.reset();
  }
};

// The last capture of a turn: its geometry and when it was taken.
struct LastCapture {
  desktop::Geometry geometry;
  std::chrono::steady_clock::time_point taken;
};

// The desktop state of one turn, fresh at its start.
struct DesktopTurn {
  // The capture the next action acts on; an action attempt uses it up.
  std::optional<LastCapture> last_capture;
  // The display of the last capture request.
  uint32_t display = 1;
  // Set when the turn comes back from a drive-pause hold (which also drops the last capture);
  // cleared by a capture.
  bool after_pause = false;
  // Set after an action ran or stopped part-way; cleared by a capture. A final answer or a
  // question while it is set fails the turn.
  bool unverified_action = false;
  Hands hands;
};

// The access a consent question asks for: a drive lease. `scope` is the app's name, or empty
// text when the app is unknown; a lease planned for an unknown app covers no named app.
struct PlannedDrive {
  std::string label;
  std::string scope;
  std::string question_id;
  bool operator==(const PlannedDrive&) const = default;
};

// A step that cannot be undone, as the one-way classifier describes it.
struct DoorDescription {
  std::string caption;
  std::string label;
  std::string verb;
  bool operator==(const DoorDescription&) const = default;
};

using AnyDesktopAction = std::variant<desktop::DesktopAction, desktop::BackgroundAction>;

// A status line on the task; a failed save is ignored.
using StatusReporter = std::function<void(std::string_view)>;

// One desktop step as the one-way door sees it.
struct DesktopStep {
  const models::AgentTask& task;
  const AnyDesktopAction& action;
  const std::optional<desktop::Target>& target;
  // The target's app, or the frontmost app; empty text when unknown.
  const std::string& app;
  desktop::Desktop& desktop;
  const std::shared_ptr<Cancellation>& cancellation;
  Hands& hands;
  const StatusReporter& report;
};

// What the take-over checks before an action decide.
struct RunAction {};
struct NotDone {
  std::string text;
};
struct StopWith {
  std::string answer;
};
using TakeOverVerdict = std::variant<RunAction, NotDone, StopWith>;

struct DesktopGuards {
  // The drive leases of the one-way state, by task and app scope (empty text: unknown app).
  // Until leases are kept, the task's own consent is the whole of it.
  std::function<bool(const std::string& task_id, const std::string& scope, uint64_t now_ms)>
      lease_covers = [](const std::string&, const std::string&, uint64_t) { return true; };
  std::function<bool(const std::string& task_id, const std::string& scope)> declined =
      [](const std::string&, const std::string&) { return false; };
  std::function<void(const std::string& task_id, const PlannedDrive& planned)> plan =
      [](const std::string&, const PlannedDrive&) {};
  // The lease length in minutes; 0: until the job finishes.
  std::function<uint32_t()> lease_minutes = [] { return uint32_t{15}; };
  // What a step that cannot be undone would do: the one-way classifier of a press on a control
  // (its name and role), of typed text and of a key press, each in the step's app. None: the
  // step can be undone.
  std::function<std::optional<DoorDescription>(const std::string& name, const std::string& role,
                                               const std::string& app)>
      classify_press = [](const std::string&, const std::string&, const std::string&) {
        return std::optional<DoorDescription>();
      };
  std::function<std::optional<DoorDescription>(const std::string& text, const std::string& app)>
      classify_typing =
          [](const std::string&, const std::string&) { return std::optional<DoorDescription>(); };
  std::function<std::optional<DoorDescription>(
      const std::string& key, const std::vector<std::string>& modifiers, const std::string& app)>
      classify_key = [](const std::string&, const std::vector<std::string>&, const std::string&) {
        return std::optional<DoorDescription>();
      };
  // Waits on a one-way door for the step (the target's frame, the app as lease scope and
  // place, the task, the cancellation, the status reporter). None: the user let it go ahead;
  // else the model's text of how the door ended. An error (no id for the door) ends the turn.
  std::function<models::Result<std::optional<std::string>>(const DesktopStep& step,
                                                           const DoorDescription& door)>
      one_way_door = [](const DesktopStep&, const DoorDescription&) {
        return models::Result<std::optional<std::string>>(std::optional<std::string>());
      };
  // Starts the user-input watch of the turn when none runs (its guard goes into the hands).
  std::function<void(desktop::Desktop& desktop, const std::shared_ptr<Cancellation>& cancellation,
                     Hands& hands)>
      start_watch = [](desktop::Desktop&, const std::shared_ptr<Cancellation>&, Hands&) {};
  // The take-over checks right before an action; they start the user-input watch when none runs.
  std::function<models::Result<TakeOverVerdict>(TaskRecord& record, desktop::Desktop& desktop,
                                                Hands& hands)>
      take_over_watch = [](TaskRecord&, desktop::Desktop&, Hands&) {
        return models::Result<TakeOverVerdict>(RunAction{});
      };
  // Whether the user's input interrupted an action that failed with this error (the drive pause
  // keeps a stopped typing's note then).
  std::function<bool(TaskRecord& record, const models::AppError& error)> after_interrupted_action =
      [](TaskRecord&, const models::AppError&) { return false; };
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<uint64_t()> wall_ms = models::now_ms;
};

// The guards of a turn of a task with these services.
DesktopGuards desktop_guards_for(const tool::TaskServices& services);

// How a desktop call that did not fail the turn ends: its items are in the input list (and a
// picture was added when `captured`), or the turn ends with a question or an answer.
struct DesktopContinue {
  bool captured = false;
};
struct DesktopAnswer {
  std::string text;
};
using DesktopOutcome = std::variant<DesktopContinue, models::PendingQuestion, DesktopAnswer>;

// What a desktop call works with.
struct DesktopCall {
  const tool::TaskServices& services;
  const std::shared_ptr<TaskRecord>& record;
  const models::StartAgent& request;
  DesktopTurn& state;
  const DesktopGuards& guards;
  std::vector<models::json::Sorted>& input;
  // The task-record update that marks the task as driving (the turn's own).
  std::function<models::Status(TaskRecord&)> mark_driving;
};

// What the desktop tools keep in a turn's slots, put there by the turn as it starts: the task's
// record, the turn's desktop state, the guards of its actions, and the turn's own update that
// marks the task as driving.
struct DesktopSlot {
  std::shared_ptr<TaskRecord> record;
  DesktopTurn state;
  DesktopGuards guards;
  std::function<models::Status(TaskRecord&)> mark_driving;
};

// Whether the name is one of the seven desktop tools.
bool is_desktop_tool(std::string_view name);

// One `take_screen_snapshot` call: appends the tool result and the picture message.
models::Result<DesktopOutcome> snapshot_call(const DesktopCall& call, std::string_view call_id,
                                             const models::json::Value& arguments);

// One action call (any desktop tool name but the snapshot).
models::Result<DesktopOutcome> desktop_call(const DesktopCall& call, std::string_view name,
                                            std::string_view call_id,
                                            const models::json::Value& arguments);

// The consent and one-way check of an action. None: go; a question ends the turn; a value is
// the call's output.
using ConsentVerdict = std::variant<std::monostate, models::PendingQuestion, models::json::Sorted>;
models::Result<ConsentVerdict> check_desktop(const DesktopGuards& guards, const DesktopStep& step);

// "May I use the mouse and keyboard{ in app} {for how long}? ..."
std::string consent_prompt(const std::string& app, uint32_t lease_minutes);

// One desktop call by its name: the desktop tools' own handlers for their seven names; any other
// name is told, as the call's output, that the tool is not available. The call's items go into
// the turn's input list.
models::Result<DesktopOutcome> run_desktop_tool(const DesktopCall& call, std::string_view name,
                                                std::string_view call_id,
                                                const models::json::Value& arguments);

}  // namespace agents

namespace agents::desktop_tools {

// `take_screen_snapshot`, offered in agent mode while the task may see the screen, and the six
// actions, offered while it may also use the mouse and keyboard; a call of any of them outside
// agent mode fails the turn. They work on the turn's `DesktopSlot`.
tool::Tools tools();

}  // namespace agents::desktop_tools
