#pragma once
// The job timetable: the tool through which the model gives a helper's job a timetable (kept as a
// routine tied to the job's task), edits, pauses, resumes or cancels it, and the copy of that
// routine a task shows as its job's `repeat`.
//
// The routine store itself lives with the routines; this module reaches it only through
// `Routines` below, the few operations the timetable needs of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/records/job_state.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "records/task.hpp"

namespace agents::repeat {

inline constexpr size_t kMaxTitleChars = 80;
inline constexpr size_t kMaxTaskChars = 4'000;
inline constexpr size_t kMaxDayEntries = 14;
inline constexpr std::string_view kDefaultTitle = "Repeating job";
inline constexpr std::string_view kScheduledRunOpening = "[Routine \"";

inline constexpr std::string_view kNotOwnJob =
    "Only a helper's own job can repeat, and a scheduled run can't change its schedule.";
inline constexpr std::string_view kInvalidArguments = "Invalid repeat arguments.";
inline constexpr std::string_view kNoTimetableYet =
    "This job doesn't repeat yet. Use schedule first.";
inline constexpr std::string_view kUnknownAction =
    "That action isn't supported here. Use schedule, pause, resume or cancel.";
inline constexpr std::string_view kTimeOrInterval =
    "Give either a time with days or interval_minutes, not both.";
inline constexpr std::string_view kBadTime = "Use a local time such as 09:00, 17:30 or 9am.";
inline constexpr std::string_view kNotADaySuffix = " is not a day of the week.";

inline constexpr std::string_view kScheduledNote =
    "This job now repeats. The user can see and change the schedule on the job's card and in "
    "Settings > Routines.";
inline constexpr std::string_view kPausedNote = "Paused. Nothing runs until it is resumed.";
inline constexpr std::string_view kResumedNote =
    "Resumed from the next scheduled time; missed runs are skipped.";
inline constexpr std::string_view kCancelledNote =
    "The timetable is gone, so this job won't run again by itself. Its conversation and earlier "
    "results are kept.";

// When a routine runs: every `minutes`, or each listed weekday (0 Sunday to 6 Saturday; none:
// every day) at a 24-hour local "HH:MM".
struct IntervalSchedule {
  uint32_t minutes = 0;
  bool operator==(const IntervalSchedule&) const = default;
};
struct DailySchedule {
  std::string time;
  std::vector<uint8_t> weekdays;
  bool operator==(const DailySchedule&) const = default;
};
using Schedule = std::variant<IntervalSchedule, DailySchedule>;

// The routine store's JSON form of a schedule, tagged by `kind`: {"kind": "interval",
// "minutes"} or {"kind": "daily", "time", "weekdays"}.
models::json::Value schedule_json(const Schedule& schedule);

// A routine as the store shows it; `schedule` in the store's JSON form, `description` the
// schedule in words.
struct RoutineView {
  std::string id;
  std::string helper_id;
  std::string title;
  std::string task;
  models::json::Value schedule = models::json::Value::object();
  std::string description;
  bool paused = false;
  uint64_t next_run_at = 0;
  std::optional<std::string> task_id;
};

struct NewRoutine {
  std::string helper_id;
  std::string title;
  std::string task;
  Schedule schedule;
  bool run_now = false;
  std::string task_id;
};

struct RoutineChange {
  std::string title;
  std::string task;
  Schedule schedule;
};

// What the timetable needs of the routine store, which serialises its own changes. Its errors are
// passed on to the model unchanged.
class Routines {
 public:
  virtual ~Routines() = default;
  virtual std::vector<RoutineView> list() const = 0;
  virtual models::Result<RoutineView> create(const NewRoutine& routine, uint64_t now_ms) = 0;
  virtual models::Result<RoutineView> update(std::string_view id, const RoutineChange& change,
                                             uint64_t now_ms) = 0;
  virtual models::Result<RoutineView> set_paused(std::string_view id, bool paused,
                                                 uint64_t now_ms) = 0;
  virtual models::Status remove(std::string_view id) = 0;
  // The store's own check of a schedule (its interval bounds, time form and weekdays).
  virtual models::Status validate(const Schedule& schedule) const = 0;
};

// The arguments of `set_job_timetable`. Null reads as absent; an unknown member, a missing
// `action` or a value of the wrong type refuses them.
struct Arguments {
  std::string action;
  std::optional<std::string> title;
  std::optional<std::string> task;
  std::optional<std::string> time;
  std::optional<std::vector<std::string>> days;
  std::optional<uint32_t> interval_minutes;

  static models::json::Read<Arguments> from_json(const models::json::Value& v,
                                                 const std::string& path = {});
  bool operator==(const Arguments&) const = default;
};

constexpr auto fields(models::json::Of<Arguments>) {
  namespace json = models::json;
  using R = Arguments;
  std::tuple members{
      json::required("action", &R::action),
      json::optional("title", &R::title),
      json::optional("task", &R::task),
      json::optional("time", &R::time),
      json::optional("days", &R::days),
      json::optional("interval_minutes", &R::interval_minutes),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The definition of `set_job_timetable` the turn offers the model.
models::json::Sorted tool();

// A local time ("9am", "5:30 p.m.", "17") as 24-hour "HH:MM"; else 400 "Use a local time such as
// 09:00, 17:30 or 9am.".
models::Result<std::string> parse_time(std::string_view text);

// Weekday numbers (0 Sunday to 6 Saturday) of day names, groups ("weekdays", "weekends") and
// numbers, sorted, each once; "daily" and its kin, or all seven days, give none (every day). Only
// the first 14 entries are read. An entry that is no day is a 400 quoting its first 20
// characters.
models::Result<std::vector<uint8_t>> parse_days(const std::vector<std::string>& days);

// One `set_job_timetable` call for the task (a copy) whose current request is `request_text`:
// schedules, pauses, resumes or cancels the job's routine and gives the output for the model
// ({"ok": true, "repeat": the routine or null, "note"}), or the error the model is told. Nothing
// changes when the call fails before it reaches the store.
models::Result<models::json::Sorted> call(Routines& routines, const models::AgentTask& task,
                                          std::string_view request_text,
                                          const models::json::Value& arguments, uint64_t now_ms);

// The copy of a routine that a task shows as its job's `repeat`.
job::JobRepeat view(const RoutineView& routine);

}  // namespace agents::repeat
