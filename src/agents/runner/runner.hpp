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
#include "models/clock.hpp"
#include "records/agent_requests.hpp"
#include "records/question.hpp"

namespace agents {

// What a part may run past its working time before it is stopped.
inline constexpr std::chrono::seconds kPartGrace{300};

inline constexpr std::string_view kTimedOutError =
    "One step of this job ran far past its time limit, so it was stopped. No further computer "
    "actions will run. Try again to continue.";

// One turn of a task, as the runner calls it.
using TurnRunner = std::function<models::Result<TurnEnd>(
    const RunServices&, const std::shared_ptr<TaskRecord>&, models::StartAgent)>;

// The time limit of a part under the current settings: its working time plus 300 seconds.
std::chrono::nanoseconds part_limit(const job::JobSettingsStore& settings);

// The registry's run: blocks its thread until the run ends, then gives the permit back (by
// dropping the context).
void run_task(RunContext context);
// The same with the turn and the clock a part's limit is measured on given.
void run_task_with(RunContext context, const TurnRunner& turn,
                   const models::Clock& clock = models::SystemClock{});

// Whether a turn's error came from the user taking the computer back rather than from the work:
// the stop of the task itself (a cancelled error) or work the take-over cut short (a taken-over
// error, such as an interrupted typing).
bool caused_by_take_over(const models::AppError& error);

// The endings of a run, each one task-record update (a finished task is left alone); the error
// is the failed save's. A failure that the safety filter brought about (a filtered error) marks
// the job's safety stop.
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
                        const models::Clock& clock = models::SystemClock{});

}  // namespace agents::drive_pause
