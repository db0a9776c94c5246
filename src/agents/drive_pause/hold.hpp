#pragma once
// The waits of a driving turn: the wait for the desktop control slot and the hold a turn enters
// when the user takes over, with its deadline, until the user asks to resume and their hands are
// off, or until it stops. Both block the run's thread and end at once on the task's cancellation.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/task/task_record.hpp"
#include "desktop/desktop.hpp"
#include "models/app_error.hpp"
#include "models/clock.hpp"
#include "records/task.hpp"

namespace agents::drive_pause {

using Steady = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kSlotSlice{100};
inline constexpr std::chrono::milliseconds kHoldPass{30};
inline constexpr std::chrono::milliseconds kHandsStill{800};
inline constexpr std::chrono::seconds kHoldMargin{45};
inline constexpr std::chrono::milliseconds kShortestHold{1600};
inline constexpr double kRestPoints = 6.0;

// The watch on the user's hands after a resume was asked: where the pointer was last seen and
// since when it has stayed there.
struct Rest {
  std::optional<desktop::ScreenPoint> pointer;
  Steady::time_point since;
};

// Whether the hands have been still long enough: the pointer within 6 points for 800 ms and, when
// the system can tell, no input for 800 ms. Notes a moved pointer in the rest.
bool settled(Rest& rest, desktop::Desktop* desktop, Steady::time_point now);

// The hold took a resume and the hands are off. The turn marks the task driving again, then
// drops the guard, restarts its watch and tells the model with `resume_note(reason)`.
struct Resumed {
  std::string reason;
  Closing closing;
};
// The turn ends with the answer that the user took back control for the reason; `ended` is the
// interrupted typing's stop when the hold had a note, else the cancel (`typing_error`).
struct Stopped {
  std::string reason;
  models::AppError ended;
};
// The turn ends with this answer: the hold lasted its longest time.
struct TimedOut {
  std::string answer;
};
using HoldEnd = std::variant<Resumed, Stopped, TimedOut>;

// The hold of a turn whose task the user took over for `reason`, kept in the pause's table.
// `deadline` is the part's own time limit; the hold ends 45 s before it, and lasts at most 600 s.
// The desktop may be absent (nothing to sense: no Escape, no pointer, no idle time).
// Cancellation: 409 "Task cancelled."; a failed status save ends it with the save's error. A test
// gives a clock of its own to run a long hold at once.
models::Result<HoldEnd> hold(const std::shared_ptr<DrivePause>& pause, TaskRecord& record,
                             desktop::Desktop* desktop, std::string reason,
                             Steady::time_point deadline,
                             const models::Clock& clock = models::SystemClock{});

// What a tool call does when a take-over is recorded before it runs.
struct CallPaused {};  // answered with `kPausedOutput`; the next step holds
struct CallStopped {   // the turn ends with the took-back answer for the reason
  std::string reason;
};
using CallDecision = std::variant<CallPaused, CallStopped>;
std::optional<CallDecision> before_call(const DrivePause& pause, Cancellation& cancellation);

// The wait for the desktop control slot: `acquire(stop)` asks for the slot once and waits for it
// (none when the stop came first). Every 100 ms slice that passes before it comes is added to the
// task's waited total, which the part's time limit gives back. None when cancelled first.
template <class Acquire>
auto wait_for_slot(Cancellation& cancellation, Acquire&& acquire)
    -> decltype(acquire(std::stop_token{})) {
  std::jthread slices([&cancellation](std::stop_token stop) {
    for (;;) {
      const auto set = Steady::now();
      if (!models::sleep_for(kSlotSlice, stop)) return;
      cancellation.add_waited(Steady::now() - set);
    }
  });
  auto permit = acquire(cancellation.cancelled());
  slices.request_stop();
  slices.join();
  return permit;
}

}  // namespace agents::drive_pause
