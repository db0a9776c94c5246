#pragma once
// Routines that come from a helper's job: whether a task may set up a schedule at all, the
// routine a "schedule_routine" call creates from the job, and the text every routine run sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "records/task.hpp"
#include "routines/store/routines.hpp"

namespace routines {

// Every routine run's text begins with it.
inline constexpr std::string_view kRunMarker = "[Routine \"";

inline constexpr std::string_view kNotOwnJob =
    "Only a helper's own job can become a routine, and a routine run cannot create another.";
inline constexpr std::string_view kInvalidArguments = "Invalid routine arguments.";
inline constexpr std::string_view kTimeOrInterval =
    "Give either a daily time or interval_minutes, not both.";
inline constexpr std::string_view kSavedNote =
    "Saved. It can be edited, paused or removed by voice or under Settings > Routines.";

// The arguments of a "schedule_routine" call; null reads as absent.
struct ScheduleArguments {
  std::string title;
  std::string task;
  std::optional<std::string> time;
  std::optional<std::vector<uint8_t>> weekdays;
  std::optional<uint32_t> interval_minutes;

  static models::json::Read<ScheduleArguments> from_json(const models::json::Value& v,
                                                         const std::string& path = {});
};

constexpr auto fields(models::json::Of<ScheduleArguments>) {
  namespace json = models::json;
  using R = ScheduleArguments;
  std::tuple members{
      json::required("title", &R::title),
      json::required("task", &R::task),
      json::optional("time", &R::time),
      json::optional("weekdays", &R::weekdays),
      json::optional("interval_minutes", &R::interval_minutes),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// A helper's own job (it has a helper), no routine's run (no routine id, and the turn's text
// does not begin with the run marker).
bool job_can_schedule(const models::AgentTask& task, std::string_view request_text);

// Creates the routine of the job from the call's arguments: {"routine": {id, title, schedule,
// nextRunAt}, "note"}. The job counts as the routine's first run.
models::Result<models::json::Value> create_from_job(Routines& store, const models::AgentTask& task,
                                                    std::string_view request_text,
                                                    const models::json::Value& arguments,
                                                    uint64_t now);

// The text of run `n` (0 and 1 both mean the first) of the routine.
std::string run_prompt(const Routine& routine, uint32_t n);

}  // namespace routines
