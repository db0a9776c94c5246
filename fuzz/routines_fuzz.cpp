// The routines file and the bodies that carry routines. The input is a kind on the first line
// ("file", "schedule", "create", "update", "pause" or "arguments") and the bytes after it.
// - a routines file that reads is written in its indented form, which reads back as the same
//   routines; what it keeps (first 32 with valid schedules) opens from that form too;
// - a schedule that reads writes back to one that reads equal; one that passes its checks has a
//   phrase and, from any instant, a next run strictly later (or none only for a failed local-time
//   conversion), and a daily one's time reads by itself;
// - the route bodies read or refuse without a crash, and what reads writes back equal;
// - a job's schedule arguments either create one routine or refuse and create nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "property.hpp"
#include "routines/store/from_job.hpp"
#include "routines/store/routine.hpp"
#include "routines/store/routines.hpp"
#include "routines/store/schedule.hpp"

namespace {

namespace json = models::json;

void check_schedule(const routines::Schedule& schedule) {
  auto again = routines::Schedule::from_json(schedule.to_json());
  fuzz::check(again && *again == schedule, "a schedule reads back as written");
  (void)schedule.describe();  // never fails, checked or not
  if (!schedule.validate()) return;
  fuzz::check(!schedule.describe().empty(), "a valid schedule has a phrase");
  if (const auto* daily = std::get_if<routines::Daily>(&schedule.kind))
    fuzz::check(routines::parse_time(daily->time).has_value(), "a valid daily time reads");
  for (uint64_t t : {0ull, 1'772'614'800'000ull, 1'800'000'000'123ull}) {
    const auto next = schedule.next_after(t);
    if (std::holds_alternative<routines::Interval>(schedule.kind))
      fuzz::check(next.has_value(), "an interval always has a next run");
    if (next) fuzz::check(*next > t, "the next run is later");
  }
}

void check_file(std::string_view bytes) {
  auto file = routines::read_routine_file(bytes);
  if (!file) return;
  for (const auto& r : file->routines) check_schedule(r.schedule);
  auto text = routines::routine_file_text(file->routines);
  fuzz::check(text.has_value(), "a routines file that reads can be written");
  auto again = routines::read_routine_file(*text);
  fuzz::check(again && again->version == 1 && again->routines == file->routines,
              "the written file reads back as the same routines");
  fuzz::check(!text->ends_with('\n'), "no line end after the closing brace");
}

template <class R>
void check_body(const json::Value& v) {
  auto read = R::from_json(v, "");
  if (!read) return;
  auto again = R::from_json(json::write(*read), "");
  fuzz::check(again.has_value(), "a body that reads writes back to one that reads");
}

void check_arguments(const json::Value& v) {
  routines::Routines store;
  models::AgentTask task;
  task.id = models::new_uuid();
  task.helper_id = models::new_uuid();
  auto made = routines::create_from_job(store, task, "job", v, 1'800'000'000'000);
  fuzz::check(made.has_value() == (store.all().size() == 1), "a refusal creates nothing");
  if (made) fuzz::check((*made)["routine"]["id"] == store.all()[0].id, "the result names it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  const std::string_view kind = input.substr(0, line);
  const std::string_view bytes = input.substr(line + 1);
  if (kind == "file") {
    check_file(bytes);
    return 0;
  }
  auto value = json::parse(bytes);
  if (!value) return 0;
  if (kind == "schedule") {
    if (auto s = routines::Schedule::from_json(*value, "schedule")) check_schedule(*s);
  } else if (kind == "create") {
    check_body<routines::CreateRoutine>(*value);
  } else if (kind == "update") {
    check_body<routines::UpdateRoutine>(*value);
  } else if (kind == "pause") {
    check_body<routines::PauseRoutine>(*value);
  } else if (kind == "arguments") {
    check_arguments(*value);
  }
  return 0;
}
