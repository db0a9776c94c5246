#pragma once
// The long-job checks of a turn: whether the part is spent, the spending cap, the brief message of
// the model input, how a reply stopped; and the second wind (one automatic retry of a passing
// failure of the model service).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/job/job_ops.hpp"
#include "agents/job/job_settings_store.hpp"
#include "agents/task/task_record.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"
#include "records/agent_requests.hpp"
#include "records/question.hpp"
#include "records/task.hpp"

namespace receipt {
class Ledger;
}

namespace agents::long_job {

inline constexpr std::string_view kBriefHeading = "Job brief, kept from";
// The error of a reply that the model service's safety filter stopped (a filtered error).
inline constexpr std::string_view kSafetyStopError =
    "The AI provider's safety filter stopped this job, so it didn't finish. I can explain the "
    "general idea instead, without the step-by-step specifics.";

// The request of the next part: `prompt`, `helperId`, `mode`, `allowControl` and `allowScreen`
// kept; no `newHelper`, `screenshot` or `attachedImage`.
models::StartAgent next_part_request(const models::StartAgent& request);

// What the job checks of a step decide.
struct NotSpent {};
struct RunOn {};  // Run to the finish goes on: the turn ends with the next part.
using Segment = std::variant<NotSpent, RunOn, models::PendingQuestion>;

// The display text of an amount of cents in job questions ("43¢", "$2.50", at least 1¢).
std::string money_text(double cents);

// Whether this part is spent after `steps` completed steps of the turn, its working time counted
// from `working_start` to `now`. Writes its own status lines on the task. The job's spending cap
// and spend come from `ledger`; without one the job has no cap, so Run to the finish starts at
// most six parts on its own.
models::Result<Segment> segment_spent(
    TaskRecord& task, const job::Budget& budget, uint32_t steps,
    std::chrono::steady_clock::time_point working_start, receipt::Ledger* ledger = nullptr,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The question to ask when this part reached the job's spending cap (kept by `ledger`); else
// none, and always none without a ledger.
std::optional<models::PendingQuestion> cap_reached(const models::AgentTask& task,
                                                   receipt::Ledger* ledger = nullptr);
// Brings the "Job brief, kept from" developer message of the input list up to date (inserting it
// at `position`, or removing it when the job has nothing to state).
void refresh_brief(std::vector<models::json::Sorted>& input, const models::AgentTask& task,
                   size_t position);
// Success for a reply that ended normally; else the 503 of how it stopped: filtered for the
// safety filter, unavailable for a length limit or an early stop.
models::Status check_stop(const models::json::Value& reply);
// The guard that `job::apply_notes` uses for this task.
job::NotesGuard notes_guard(const models::AgentTask& task);
// The token usage of the jobs among `tasks`: {"total": the usage summed over the rows,
// "totalTokens": its input plus output, "jobs": one row {"id", "title", "helperId" (null when
// none), "usage", "totalTokens"} per task whose job made at least one model request}. Every sum
// stops at its largest value.
models::json::Value usage_report(const std::vector<models::AgentTask>& tasks);

}  // namespace agents::long_job

namespace agents::second_wind {

// The kinds of passing failure of the model service that are retried once: busy without a usable
// wait, busy for a stated number of seconds, unreachable (or timed out, or broken off), and a
// passing error of the service or the relay.
enum class HiccupKind { RateLimited, RetryAfter, Unreachable, Unavailable };
struct Hiccup {
  HiccupKind kind = HiccupKind::Unreachable;
  uint64_t retry_after_seconds = 0;  // RetryAfter only
  bool operator==(const Hiccup&) const = default;
};

// The passing failure an error shows, or none, by its code: unreachable (could not reach, timed
// out, broke off), upstream (a passing failure of the service or the relay), rate limited, busy
// (with the seconds it asked for, when it did).
std::optional<Hiccup> hiccup(const models::AppError& error);
// The pause before the retry, 2 to 8 seconds; `jitter` in [0, 1).
std::chrono::milliseconds pause(Hiccup hiccup, double jitter);

}  // namespace agents::second_wind
