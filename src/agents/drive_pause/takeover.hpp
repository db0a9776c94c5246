#pragma once
// Take-over detection while a task drives: the user-input watch of a turn, which records each
// report of the user's own input as a take-over reason on the task's cancellation; the checks
// before each desktop action (a reason already recorded, or a pointer that drifted from where the
// task left it); and the status line with which a hold begins.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agents/task/task_record.hpp"
#include "cancellation/cancellation.hpp"
#include "desktop/desktop.hpp"
#include "models/app_error.hpp"

namespace agents::drive_pause {
class DrivePause;
}

namespace agents {

namespace takeover {

inline constexpr double kDriftPoints = 6.0;

inline constexpr std::string_view kMovedStoppedEvent = "You moved the mouse, so I stopped.";
inline constexpr std::string_view kTookBackAnswer =
    "You took back control, so I stopped using your computer. Tell me when you'd like me to "
    "continue.";

// What a turn keeps of the user's hands: the running watch (stopped when the guard goes) and
// where the task's own last action left the pointer.
struct Hands {
  std::optional<desktop::platform::WatchHandle> watch;
  std::optional<desktop::ScreenPoint> last_pointer;

  // Quiets the hands before a wait on the user: the watch stops and the pointer is forgotten.
  void rest() {
    watch.reset();
    last_pointer.reset();
  }
};

// The action may run.
struct Go {};
// The action does not run; the call is answered with this text and the turn goes on.
struct NotDone {
  std::string output;
};
// The turn ends with the answer that the user took back control for this reason, with no note.
struct TookBack {
  std::string reason;
};
// The turn ends with this answer as it is.
struct Stop {
  std::string answer;
};
using Check = std::variant<Go, NotDone, TookBack, Stop>;

// The status line of a hold's start for the reason.
std::string_view pause_event(std::string_view reason);

}  // namespace takeover

// Starts the user-input watch of the turn when none runs: each report records its reason as the
// task's take-over, judged with the pause's setting as it is then.
void start_watch(const std::shared_ptr<const drive_pause::DrivePause>& pause,
                 desktop::Desktop& desktop, const std::shared_ptr<Cancellation>& cancellation,
                 takeover::Hands& hands);

// The checks before a desktop action (after its consent checks passed). A failed status line is
// the error.
models::Result<takeover::Check> takeover_check(
    const std::shared_ptr<const drive_pause::DrivePause>& pause, TaskRecord& record,
    desktop::Desktop& desktop, takeover::Hands& hands);

// The hold's start on the task: no longer driving, with the pause line of the reason. A finished
// task is left alone; a failed save is the error.
models::Status note_pause(TaskRecord& record, std::string_view reason);

// The answer of a run that stopped because the user took the mouse or keyboard back: the reason
// phrase of the take-over reason, and the message of the error that ended it when that error is
// a stopped typing's (`AppError::typing_stopped`).
std::string took_back_control(std::string_view reason, const models::AppError& ended);

}  // namespace agents
