#pragma once
// The run of a task: from its start or continuation to its ending, through the job's parts, each
// one turn under a time limit. Everything it has to say is written on the task.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <variant>

#include "agents/job/job_settings_store.hpp"
#include "agents/registry/registry.hpp"
#include "agents/task/task_record.hpp"
#include "agents/turn/turn.hpp"
#include "cancellation/cancellation.hpp"
#include "models/app_error.hpp"
#include "records/agent_requests.hpp"
#include "records/question.hpp"

namespace agents {

// What a part may run past its working time before it is stopped.
inline constexpr std::chrono::seconds kPartGrace{300};

inline constexpr std::string_view kTimedOutError =
    "One step of this job ran far past its time limit, so it was stopped. No further computer "
    "actions will run. Try again to continue.";
inline constexpr std::string_view kSafetyStopError =
    "The AI provider's safety filter stopped this job, so it didn't finish. I can explain the "
    "general idea instead, without the step-by-step specifics.";

// The monotonic clock a part's limit is measured on; tests put a clock of their own in its place.
class PartClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~PartClock() = default;
  virtual time_point now() const = 0;
  // Blocks until `deadline` has passed on this clock (true) or `wake` is requested (false).
  virtual bool sleep_until(time_point deadline, std::stop_token wake) = 0;

  // The process's steady clock.
  static PartClock& steady();
};

// One turn of a task, as the runner calls it.
using TurnRunner = std::function<models::Result<TurnEnd>(
    const RunServices&, const std::shared_ptr<TaskRecord>&, models::StartAgent)>;

// The time limit of a part under the current settings: its working time plus 300 seconds.
std::chrono::nanoseconds part_limit(const job::JobSettingsStore& settings);

// The registry's run: blocks its thread until the run ends, then gives the permit back (by
// dropping the context).
void run_task(RunContext context);
// The same with the turn and the clock given.
void run_task_with(RunContext context, const TurnRunner& turn,
                   PartClock& clock = PartClock::steady());

// Whether a turn's error came from the user taking the computer back rather than from the work:
// the stop of the task itself (409 "Task cancelled.") or an interrupted typing ("Typing
// stopped...").
bool caused_by_take_over(const models::AppError& error);

// The endings of a run, each one task-record update (a finished task is left alone); the error
// is the failed save's.
models::Status record_question(TaskRecord& record, const models::PendingQuestion& question);
models::Status record_failure(TaskRecord& record, const models::AppError& error);
models::Status record_timeout(TaskRecord& record);
models::Status record_answer(TaskRecord& record, std::string_view text);
models::Status release_driving(TaskRecord& record);

}  // namespace agents

namespace agents::drive_pause {

// How a part under its limit ended.
struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
using Limited = std::variant<models::Result<TurnEnd>, TimedOut, Cancelled>;

// Runs `turn` on this thread under `limit` plus the time the task spent waiting for the user
// (read again when the deadline comes, so a wait that grew moves it). At the deadline the task's
// cancellation is cancelled so the turn stops at its next check; the part is then the time-out
// whatever the turn gave. A part whose task was cancelled otherwise is `Cancelled`.
Limited with_time_limit(const std::function<models::Result<TurnEnd>()>& turn,
                        std::chrono::nanoseconds limit, Cancellation& cancellation,
                        PartClock& clock = PartClock::steady());

}  // namespace agents::drive_pause
