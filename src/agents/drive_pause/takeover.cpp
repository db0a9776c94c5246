/*
 * Notices the user's own input while a task drives and words the answers to it. Input is found in
 * two ways: a watch reports it as it happens, and a check before a desktop action compares the
 * pointer with where the task left it. The task's cancellation record is the meeting point: a
 * reason stored there by the watch is read by the next check and by the hold.
 */
#include "agents/drive_pause/takeover.hpp"

#include <cmath>
#include <functional>

#include "agents/drive_pause/drive_pause.hpp"

namespace agents {

namespace takeover {

std::string_view pause_event(std::string_view reason) {
  if (reason == "keyboard")
    return "You typed, so I paused. Resume from the notch when you're ready, or press Esc to stop.";
  if (reason == "scroll")
    return "You scrolled, so I paused. Resume from the notch when you're ready, or press Esc to "
           "stop.";
  if (reason == "click")
    return "You clicked, so I paused. Resume from the notch when you're ready, or press Esc to "
           "stop.";
  // The mouse line also serves any reason not matched above.
  return "You moved the mouse, so I paused. Resume from the notch when you're ready, or press Esc "
         "to stop.";
}

}  // namespace takeover

void start_watch(const std::shared_ptr<const drive_pause::DrivePause>& pause,
                 desktop::Desktop& desktop, const std::shared_ptr<Cancellation>& cancellation,
                 takeover::Hands& hands) {
  if (hands.watch) return;
  // The callback owns its own references, so a report that comes late still has a record and a
  // setting to go to.
  auto callback = std::make_shared<const std::function<void(const std::string&)>>(
      [pause, cancellation](const std::string& reason) {
        // The setting is handed over first because the record judges the reason by it.
        pause->sync_setting(*cancellation);
        cancellation->yield_control(reason);
      });
  hands.watch = desktop.watch_user_input(std::move(callback));
}

models::Result<takeover::Check> takeover_check(
    const std::shared_ptr<const drive_pause::DrivePause>& pause, TaskRecord& record,
    desktop::Desktop& desktop, takeover::Hands& hands) {
  using namespace takeover;
  Cancellation& cancellation = *record.cancellation();
  // A reason already recorded outranks the pointer test: a pausable one skips this action, another
  // ends the turn.
  if (auto reason = cancellation.yielded()) {
    if (pause->pausable(*reason)) return NotDone{std::string(drive_pause::kPausedOutput)};
    return TookBack{*reason};
  }
  if (hands.last_pointer) {
    if (auto now = desktop.pointer()) {
      const double drift =
          std::hypot(now->x - hands.last_pointer->x, now->y - hands.last_pointer->y);
      // A pointer left at (100, 100) and found at (103, 104) is 5 points off and passes; at (106,
      // 108) it is 10 off and counts as the user's.
      if (drift > kDriftPoints) {
        // Pausing needs both a running watch and the setting on; otherwise the drift ends the
        // turn.
        if (hands.watch && pause->pause_on_input()) {
          pause->sync_setting(cancellation);
          // Recorded as a take-over so that the turn's next step finds it and enters the hold.
          cancellation.yield_control("mouse");
          return NotDone{std::string(drive_pause::kPausedOutput)};
        }
        TRY_STATUS(record.event(kMovedStoppedEvent));
        return Stop{std::string(kTookBackAnswer)};
      }
    }
  }
  // Reached only when no take-over was found, so the first check that passes starts the watch for
  // the actions after it.
  start_watch(pause, desktop, record.cancellation(), hands);
  return Go{};
}

models::Status note_pause(TaskRecord& record, std::string_view reason) {
  const std::string_view line = takeover::pause_event(reason);
  return record.update([&](models::AgentTask& task) {
    // The flag and the line change in one update, so both belong to the same save.
    task.driving = false;
    task.push_status(line);
  });
}

std::string took_back_control(std::string_view reason, const models::AppError& ended) {
  // A reason without a phrase, such as the hold's "took-over", leaves this empty and the sentence
  // still reads whole.
  std::string_view how;
  if (reason == "mouse") {
    how = " (you moved the mouse)";
  } else if (reason == "click") {
    how = " (you clicked)";
  } else if (reason == "keyboard") {
    how = " (you used the keyboard)";
  } else if (reason == "escape") {
    how = " (you pressed Escape)";
  } else if (reason == "scroll") {
    how = " (you scrolled)";
  }
  std::string typing;
  if (ended.typing_stopped) typing = " " + ended.message;
  return "You took back control" + std::string(how) + ", so I stopped using your computer." +
         typing + " Tell me when you'd like me to continue.";
}

}  // namespace agents
