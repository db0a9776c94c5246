#pragma once
// A routine (a task that one helper runs again and again on a schedule) with its run state, the
// view in which routines are shown, the document stored as `routines.json`, and the request
// records of the routine routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/codec.hpp"
#include "models/json.hpp"
#include "routines/store/schedule.hpp"

namespace routines {

enum class RunState { running, completed, failed, skipped };

constexpr models::json::EnumTable<RunState, 4> spellings(RunState) {
  return {{{RunState::running, "running"},
           {RunState::completed, "completed"},
           {RunState::failed, "failed"},
           {RunState::skipped, "skipped"}}};
}

struct Routine {
  std::string id;
  std::string helper_id;
  std::string title;
  std::string task;
  Schedule schedule;
  bool paused = false;
  std::optional<std::string> pause_reason;
  uint64_t created_at = 0;
  uint64_t updated_at = 0;
  uint64_t revision = 0;
  uint64_t next_run_at = 0;
  std::optional<uint64_t> last_run_at;
  uint32_t run_count = 0;
  uint32_t consecutive_failures = 0;
  std::optional<std::string> task_id;
  std::optional<std::string> last_turn_id;
  std::optional<RunState> last_state;
  std::optional<std::string> waiting_for;

  static models::json::Read<Routine> from_json(const models::json::Value& v,
                                               const std::string& path = {});
  bool operator==(const Routine&) const = default;
};

constexpr auto fields(models::json::Of<Routine>) {
  namespace json = models::json;
  using R = Routine;
  std::tuple members{
      json::required("id", &R::id),
      json::required("helperId", &R::helper_id),
      json::required("title", &R::title),
      json::required("task", &R::task),
      json::required("schedule", &R::schedule),
      json::defaulted("paused", &R::paused),
      json::optional("pauseReason", &R::pause_reason),
      json::required("createdAt", &R::created_at),
      json::required("updatedAt", &R::updated_at),
      json::required("revision", &R::revision),
      json::required("nextRunAt", &R::next_run_at),
      json::optional("lastRunAt", &R::last_run_at),
      json::defaulted("runCount", &R::run_count),
      json::defaulted("consecutiveFailures", &R::consecutive_failures).alias("failedRunsInARow"),
      json::optional("taskId", &R::task_id),
      json::optional("lastTurnId", &R::last_turn_id),
      json::optional("lastState", &R::last_state),
      json::optional("waitingFor", &R::waiting_for),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// A routine as the desktop app and agents see it: its fields, then `description` (the schedule
// in words). Only written.
struct RoutineView {
  Routine routine;
  std::string description;

  explicit RoutineView(Routine r);
  models::json::Value to_json() const;
};

// The document of `routines.json`.
struct RoutineFile {
  uint32_t version = 1;
  std::vector<Routine> routines;

  static models::json::Read<RoutineFile> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
};

constexpr auto fields(models::json::Of<RoutineFile>) {
  namespace json = models::json;
  using R = RoutineFile;
  std::tuple members{
      json::required("version", &R::version),
      json::required("routines", &R::routines),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The file's bytes read as a routines file: one JSON object and nothing after it but white space.
models::json::Read<RoutineFile> read_routine_file(std::string_view bytes);
// The file's bytes: version 1 and the routines, indented two spaces a level, no final line end.
std::optional<std::string> routine_file_text(const std::vector<Routine>& routines);

// The body of POST /routines (and what a job hands the store).
struct CreateRoutine {
  std::string helper_id;
  std::string title;
  std::string task;
  Schedule schedule;
  bool run_now = false;
  std::optional<std::string> task_id;

  static models::json::Read<CreateRoutine> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

constexpr auto fields(models::json::Of<CreateRoutine>) {
  namespace json = models::json;
  using R = CreateRoutine;
  std::tuple members{
      json::required("helperId", &R::helper_id), json::required("title", &R::title),
      json::required("task", &R::task),          json::required("schedule", &R::schedule),
      json::defaulted("runNow", &R::run_now),    json::optional("taskId", &R::task_id),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).expects("struct CreateRoutine");
}

// The body of POST /routines/{id}/update: each member absent or null keeps the old value.
struct UpdateRoutine {
  std::optional<std::string> title{};
  std::optional<std::string> task{};
  std::optional<Schedule> schedule{};

  static models::json::Read<UpdateRoutine> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

constexpr auto fields(models::json::Of<UpdateRoutine>) {
  namespace json = models::json;
  using R = UpdateRoutine;
  std::tuple members{
      json::optional("title", &R::title),
      json::optional("task", &R::task),
      json::optional("schedule", &R::schedule),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).expects("struct UpdateRoutine");
}

// The body of POST /routines/{id}/pause.
struct PauseRoutine {
  bool paused = false;

  static models::json::Read<PauseRoutine> from_json(const models::json::Value& v,
                                                    const std::string& path = {});
};

constexpr auto fields(models::json::Of<PauseRoutine>) {
  namespace json = models::json;
  std::tuple members{
      json::required("paused", &PauseRoutine::paused),
  };
  return json::record<PauseRoutine>(json::UnknownKeys::refuse_naming, members)
      .expects("struct PauseRoutine");
}

}  // namespace routines
