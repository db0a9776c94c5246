#include "routines/store/from_job.hpp"

#include "models/text.hpp"

namespace routines {

namespace json = models::json;
using models::AppError;

json::Read<ScheduleArguments> ScheduleArguments::from_json(const json::Value& v,
                                                           const std::string& path) {
  return json::read_record<ScheduleArguments>(v, path);
}

bool job_can_schedule(const models::AgentTask& task, std::string_view request_text) {
  return task.helper_id.has_value() && !task.routine_id.has_value() &&
         !request_text.starts_with(kRunMarker);
}

models::Result<json::Value> create_from_job(Routines& store, const models::AgentTask& task,
                                            std::string_view request_text,
                                            const json::Value& arguments, uint64_t now) {
  if (!job_can_schedule(task, request_text))
    return std::unexpected(AppError::forbidden(kNotOwnJob));
  auto args = ScheduleArguments::from_json(arguments);
  if (!args) return std::unexpected(AppError::bad_request(kInvalidArguments));
  if (args->time.has_value() == args->interval_minutes.has_value())
    return std::unexpected(AppError::bad_request(kTimeOrInterval));
  CreateRoutine record;
  if (args->time) {
    record.schedule.kind = Daily{*args->time, args->weekdays.value_or(std::vector<uint8_t>{})};
  } else {
    record.schedule.kind = Interval{*args->interval_minutes};
  }
  record.helper_id = *task.helper_id;
  record.title = args->title;
  record.task = args->task;
  record.run_now = false;
  record.task_id = task.id;
  const Routine created = TRY(store.create(record, now));
  json::Value routine = json::Value::object();
  routine["id"] = created.id;
  routine["title"] = created.title;
  routine["schedule"] = created.schedule.describe();
  routine["nextRunAt"] = created.next_run_at;
  json::Value out = json::Value::object();
  out["routine"] = std::move(routine);
  out["note"] = kSavedNote;
  return out;
}

std::string run_prompt(const Routine& routine, uint32_t n) {
  const uint32_t number = n <= 1 ? 1 : n;
  std::string out(kRunMarker);
  out += routine.title;
  out += "\", run " + std::to_string(number) + ", " +
         models::text::to_lower(routine.schedule.describe()) + "] ";
  if (number == 1) {
    out +=
        "Scheduled run 1 of this routine, started by Ostrel on the user's behalf from the saved "
        "task below. Complete the whole task now; future runs will summarize only the "
        "differences from this result. Reply in this chat and only make a file when the task "
        "calls for one. Never set up schedules yourself.";
  } else {
    out += "Scheduled run " + std::to_string(number) +
           " of this routine, started by Ostrel on the user's behalf from the saved task below. "
           "Earlier results are above in this conversation. Compare with the most recent one and "
           "summarize only the differences, briefly; when there are none, say that in one line. "
           "Anything external an earlier run already did (sent, posted, booked) must not be done "
           "a second time.";
  }
  out += "\n\nTask: ";
  out += routine.task;
  return out;
}

}  // namespace routines
