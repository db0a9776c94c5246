/*
 * Turns one tool call from the model into a change to the routine tied to a task, and builds the
 * JSON answer the model gets back. The entry point refuses tasks that may not repeat, reads the
 * arguments, finds the task's routine in the store, then schedules, pauses, resumes or removes it.
 * Scheduling resolves the arguments into an interval or a daily time with weekdays and has the
 * store validate that before writing. Nothing is cached between calls: the routines are listed
 * afresh, and failures come back as AppError values.
 */
#include "agents/repeat/repeat.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "models/text.hpp"

namespace agents::repeat {

namespace {

namespace json = models::json;
namespace text = models::text;
using json::Sorted;
using json::Value;
using models::AppError;
using SV = std::string_view;

// The model reads the interval range here, but nothing in this code enforces it: the bounds check
// is left to routines.validate, so the two must agree. 10080 minutes is seven days.
constexpr std::string_view kDescription =
    "Give this job a timetable so it runs again later in this same conversation, or edit, pause, "
    "resume or cancel that timetable. Call it only when the user explicitly wants recurring runs "
    "(for example \"weekdays at 9\", \"Fridays 5pm\", \"every 2 hours\") or wants the timetable "
    "paused, resumed or cancelled. Runs happen only while the Mac is on, not sleeping, with Tarvik "
    "running; every run after the first points out what is new since the previous one. For "
    "schedule, pass time (24-hour \"HH:MM\", or \"9am\" style) together with days (mon to sun, "
    "weekdays, weekends or daily), or pass interval_minutes between 15 and 10080, and null for "
    "fields you do not use. Tell the user what was scheduled only once this call has succeeded.";

// The position is the weekday number that parse_days stores, so Sunday must stay first.
constexpr std::array<SV, 7> kDayPrefixes = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The emptiness test matters because all_of is true for an empty range.
bool all_digits(SV s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits with an optional leading "+" ("+" alone is no number).
std::optional<uint32_t> plus_number(SV s) {
  // from_chars accepts no plus sign, so one is dropped first; a second one then fails the digit
  // check.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Digits alone can still overflow: 4294967296 is one too large for uint32_t and gives nullopt.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Holds only for 0 to 99; parse_time passes at most 23 and 59. 7 becomes "07".
std::string two_digits(uint32_t n) {
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

AppError not_a_day(SV entry) {
  return AppError::bad_request("\"" + std::string(text::first_chars(entry, 20)) + "\"" +
                               std::string(kNotADaySuffix));
}

// The answer shared by schedule, pause and resume; cancel builds its own with a null repeat.
Sorted routine_output(const RoutineView& routine, SV note) {
  Sorted repeat{{"title", routine.title},
                {"schedule", routine.description},
                {"paused", routine.paused},
                {"nextRunAt", routine.next_run_at}};
  return Sorted{{"ok", true}, {"repeat", std::move(repeat)}, {"note", note}};
}

// The given text when it has a non-blank character, else the fallbacks in order; then cut.
std::string chosen(const std::optional<std::string>& given, SV fallback, SV last, size_t limit) {
  // A blank given text counts as not given, while the fallback is tested only for being empty. The
  // length cut applies to whichever text wins.
  SV pick = given && !text::is_blank(*given) ? SV(*given) : !fallback.empty() ? fallback : last;
  return std::string(text::first_chars(pick, limit));
}

models::Result<Schedule> schedule_of(const Arguments& args) {
  // Equal flags mean both or neither were given, and either case is refused.
  if (args.time.has_value() == args.interval_minutes.has_value())
    return std::unexpected(AppError::bad_request(kTimeOrInterval));
  // Days sent along with an interval are ignored.
  if (args.interval_minutes) return IntervalSchedule{*args.interval_minutes};
  DailySchedule daily;
  daily.time = TRY(parse_time(*args.time));
  // Null days become an empty list, which means every day.
  daily.weekdays = TRY(parse_days(args.days.value_or(std::vector<std::string>{})));
  return daily;
}

models::Result<Sorted> schedule(Routines& routines, const models::AgentTask& task, SV request_text,
                                const Arguments& args, const std::optional<RoutineView>& existing,
                                uint64_t now) {
  Schedule when = TRY(schedule_of(args));
  // Validation comes before any write, so a refused schedule leaves the existing routine as it
  // was.
  TRY_STATUS(routines.validate(when));
  std::string title = chosen(args.title, task.job.title, kDefaultTitle, kMaxTitleChars);
  std::string standing = chosen(args.task, task.job.request, request_text, kMaxTaskChars);
  if (!existing) {
    // Dereferencing helper_id relies on call having refused tasks without one.
    NewRoutine routine{*task.helper_id, std::move(title), std::move(standing), std::move(when),
                       false,           task.id};
    RoutineView created = TRY(routines.create(routine, now));
    return routine_output(created, kScheduledNote);
  }
  // For a paused routine this is two store operations, so an error from set_paused is returned
  // after the update has already gone through.
  RoutineView updated = TRY(
      routines.update(existing->id, {std::move(title), std::move(standing), std::move(when)}, now));
  // A new timetable for a paused job also resumes it.
  if (updated.paused) updated = TRY(routines.set_paused(existing->id, false, now));
  return routine_output(updated, kScheduledNote);
}

}  // namespace

Value schedule_json(const Schedule& schedule) {
  Value v = Value::object();
  if (const auto* interval = std::get_if<IntervalSchedule>(&schedule)) {
    v["kind"] = "interval";
    v["minutes"] = interval->minutes;
    return v;
  }
  // With two alternatives, whatever is not an interval is daily; a third one would make std::get
  // throw here.
  const auto& daily = std::get<DailySchedule>(schedule);
  v["kind"] = "daily";
  v["time"] = daily.time;
  v["weekdays"] = daily.weekdays;
  return v;
}

json::Read<Arguments> Arguments::from_json(const Value& v, const std::string& path) {
  return json::read_record<Arguments>(v, path);
}

// Strict mode wants every property listed as required, so unused ones are sent as null, hence the
// nullable types. The lengths 80 and 4000 repeat kMaxTitleChars and kMaxTaskChars and should
// change with them.
Sorted tool() {
  const Sorted nullable_string = Sorted::array({"string", "null"});
  Sorted properties{
      {"action",
       {{"type", "string"}, {"enum", Sorted::array({"schedule", "pause", "resume", "cancel"})}}},
      {"title",
       {{"type", nullable_string},
        {"maxLength", 80},
        {"description", "A short name, 2 to 5 words."}}},
      {"task",
       {{"type", nullable_string},
        {"maxLength", 4000},
        {"description", "The standing instruction for each later run."}}},
      {"time", {{"type", nullable_string}}},
      {"days", {{"type", Sorted::array({"array", "null"})}, {"items", {{"type", "string"}}}}},
      {"interval_minutes", {{"type", Sorted::array({"integer", "null"})}}},
  };
  Sorted parameters{
      {"type", "object"},
      {"additionalProperties", false},
      {"required", Sorted::array({"action", "title", "task", "time", "days", "interval_minutes"})},
      {"properties", std::move(properties)},
  };
  return Sorted{{"type", "function"},
                {"name", "set_job_timetable"},
                {"strict", true},
                {"description", kDescription},
                {"parameters", std::move(parameters)}};
}

// Spaces and dots are dropped before parsing, so "5:30 P.M." becomes "5:30pm", then "5:30" with
// the pm half noted, and ends as "17:30".
models::Result<std::string> parse_time(SV input) {
  const auto bad = [] { return std::unexpected(AppError::bad_request(kBadTime)); };
  std::string s;
  for (char c : text::to_lower_ascii(text::trim(input)))
    if (c != ' ' && c != '.') s.push_back(c);
  enum class Half { None, Am, Pm } half = Half::None;
  if (s.ends_with("am")) half = Half::Am;
  if (s.ends_with("pm")) half = Half::Pm;
  if (half != Half::None) s.resize(s.size() - 2);

  SV hours_text = s;
  // Stays 0 when there is no colon, so "17" gives "17:00".
  std::optional<uint32_t> minutes = 0;
  if (const size_t colon = s.find(':'); colon != std::string::npos) {
    hours_text = SV(s).substr(0, colon);
    const SV after = SV(s).substr(colon + 1);
    if (after.size() != 2) return bad();
    minutes = after.starts_with('+') || all_digits(after) ? plus_number(after) : std::nullopt;
  }
  // A bare "am" leaves no hours and is refused, as is "0900", which has four characters and no
  // colon.
  if (hours_text.empty() || hours_text.size() > 2) return bad();
  std::optional<uint32_t> hours = plus_number(hours_text);
  if (!hours || !minutes || *minutes > 59) return bad();
  if (half == Half::None) {
    if (*hours > 23) return bad();
  } else {
    if (*hours < 1 || *hours > 12) return bad();
    // Noon and midnight are the exceptions: 12am is 00 and 12pm stays 12, while 5pm becomes 17.
    if (half == Half::Am && *hours == 12) *hours = 0;
    if (half == Half::Pm && *hours != 12) *hours += 12;
  }
  return two_digits(*hours) + ":" + two_digits(*minutes);
}

models::Result<std::vector<uint8_t>> parse_days(const std::vector<std::string>& days) {
  // One flag per weekday removes duplicates and sorts the result: "Fri", "weekend", "fri" gives 0,
  // 5, 6.
  std::array<bool, 7> chosen_days{};
  const size_t read = std::min(days.size(), kMaxDayEntries);
  for (size_t n = 0; n < read; ++n) {
    std::string entry = text::to_lower_ascii(text::trim(days[n]));
    while (entry.ends_with('.')) entry.pop_back();
    // Returns at once, so later entries are not checked, though a bad earlier one has already been
    // refused.
    if (entry == "all" || entry == "daily" || entry == "everyday" || entry == "every day")
      return std::vector<uint8_t>{};
    if (entry == "weekday" || entry == "weekdays" || entry == "workdays") {
      for (size_t d = 1; d <= 5; ++d) chosen_days[d] = true;
      continue;
    }
    if (entry == "weekend" || entry == "weekends") {
      chosen_days[0] = chosen_days[6] = true;
      continue;
    }
    const size_t length = text::char_count(entry);
    // Three letters is the shortest short form and "wednesday" has nine; the prefix match also
    // takes "tues" and "thurs".
    if (length >= 3 && length <= 9) {
      auto prefix = std::ranges::find_if(kDayPrefixes, [&](SV p) { return entry.starts_with(p); });
      if (prefix != kDayPrefixes.end()) {
        chosen_days[static_cast<size_t>(prefix - kDayPrefixes.begin())] = true;
        continue;
      }
    }
    const std::optional<uint32_t> number = plus_number(entry);
    // The error quotes the entry as the model sent it, not the lowercased copy.
    if (!number || *number > 6) return std::unexpected(not_a_day(days[n]));
    chosen_days[*number] = true;
  }
  std::vector<uint8_t> out;
  for (uint8_t d = 0; d < 7; ++d)
    if (chosen_days[d]) out.push_back(d);
  // All seven days and an empty list mean the same, so only the empty form is returned.
  if (out.size() == 7) out.clear();
  return out;
}

models::Result<Sorted> call(Routines& routines, const models::AgentTask& task, SV request_text,
                            const Value& arguments, uint64_t now) {
  // Checked before the arguments are read, so a scheduled run gets this refusal whatever it sends.
  if (!task.helper_id || task.routine_id || request_text.starts_with(kScheduledRunOpening))
    return std::unexpected(AppError::forbidden(kNotOwnJob));
  auto args = Arguments::from_json(arguments);
  if (!args) return std::unexpected(AppError::bad_request(kInvalidArguments));

  std::optional<RoutineView> existing;
  // The first routine carrying this task's id is taken; moving from it is fine because list
  // returns by value.
  for (auto& routine : routines.list()) {
    if (routine.task_id == task.id) {
      existing = std::move(routine);
      break;
    }
  }

  const std::string& action = args->action;
  if (action == "schedule") return schedule(routines, task, request_text, *args, existing, now);
  const bool changes_existing = action == "pause" || action == "resume" || action == "cancel";
  // Tested before the lookup result, so an unknown action gets its own message even when the job
  // has no timetable.
  if (!changes_existing) return std::unexpected(AppError::bad_request(kUnknownAction));
  if (!existing) return std::unexpected(AppError::bad_request(kNoTimetableYet));
  if (action == "cancel") {
    TRY_STATUS(routines.remove(existing->id));
    return Sorted{{"ok", true}, {"repeat", nullptr}, {"note", kCancelledNote}};
  }
  const bool pause = action == "pause";
  RoutineView changed = TRY(routines.set_paused(existing->id, pause, now));
  return routine_output(changed, pause ? kPausedNote : kResumedNote);
}

// The schedule is already in the store's JSON form here, so it is copied without schedule_json.
job::JobRepeat view(const RoutineView& routine) {
  job::JobRepeat repeat;
  repeat.routine_id = routine.id;
  repeat.title = routine.title;
  repeat.description = routine.description;
  repeat.paused = routine.paused;
  repeat.schedule = routine.schedule;
  repeat.next_run_at = routine.next_run_at;
  return repeat;
}

}  // namespace agents::repeat
