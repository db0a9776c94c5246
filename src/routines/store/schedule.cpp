/*
 * Reads a routine's schedule from JSON, writes it back, checks it, works out its next run and
 * words it for display. Reading checks only the shape; the limits on minutes, time and weekdays
 * wait for `validate`, so a parsed value can still be out of range. `validate` and `next_after`
 * both go through `parse_time`, so a time that passes the check is one the calculation can use.
 * Nothing here keeps state between calls.
 */
#include "routines/store/schedule.hpp"

#include <algorithm>
#include <array>
#include <ctime>

namespace routines {

namespace {

namespace json = models::json;
using json::Value;
using models::AppError;

json::Error refuse(const std::string& path, std::string reason) {
  return json::shape_error(path, std::move(reason));
}

// One part of a time: two digits, or a sign and one digit.
std::optional<int> time_part(std::string_view s) {
  if (s.size() != 2) return std::nullopt;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(s[0]) && digit(s[1])) return (s[0] - '0') * 10 + (s[1] - '0');
  // "+9" reads as 9, so "+9:30" is half past nine. "-5" also gets through, as -5, and is turned
  // down by the range test in `parse_time`.
  if ((s[0] == '+' || s[0] == '-') && digit(s[1])) {
    const int n = s[1] - '0';
    return s[0] == '-' ? -n : n;
  }
  return std::nullopt;
}

json::Read<std::vector<uint8_t>> weekdays_of(const Value& v, const std::string& path) {
  return json::as_list(v, path, json::as_u8);
}

}  // namespace

models::Result<std::pair<int, int>> parse_time(std::string_view text) {
  const auto bad = [] { return std::unexpected(AppError::bad_request(kBadTime)); };
  const size_t colon = text.find(':');
  // The exact length and colon position keep both `substr` calls within the text: "9:30" fails
  // here, "09:30" splits into "09" and "30".
  if (colon == std::string_view::npos || colon != 2 || text.size() != 5) return bad();
  const auto hour = time_part(text.substr(0, 2));
  const auto minute = time_part(text.substr(3, 2));
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return bad();
  return std::pair{*hour, *minute};
}

json::Read<Schedule> Schedule::from_json(const Value& v, const std::string& path) {
  if (!v.is_object())
    return std::unexpected(json::type_error(path, v, "internally tagged enum Schedule"));
  // The kind needs a pass of its own: keys may come in any order, and which of them are allowed
  // depends on it.
  const Value* kind = nullptr;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() != "kind") continue;
    if (kind) return std::unexpected(refuse(path, "duplicate field `kind`"));
    kind = &it.value();
  }
  if (!kind) return std::unexpected(refuse(path, "missing field `kind`"));
  const std::string kind_path = json::member_path(path, "kind");
  if (!kind->is_string() || (*kind != "interval" && *kind != "daily")) {
    const std::string found = kind->is_string() ? kind->get<std::string>() : kind->dump();
    return std::unexpected(
        refuse(kind_path, "unknown variant `" + found + "`, expected `interval` or `daily`"));
  }
  const bool interval = *kind == "interval";
  const Value* minutes = nullptr;
  const Value* time = nullptr;
  const Value* weekdays = nullptr;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    if (key == "kind") continue;
    // Each kind accepts only its own keys, so `minutes` in a daily schedule finds no slot and is
    // refused instead of being silently dropped.
    const Value** slot = interval ? (key == "minutes" ? &minutes : nullptr)
                                  : (key == "time"       ? &time
                                     : key == "weekdays" ? &weekdays
                                                         : nullptr);
    if (!slot) {
      return std::unexpected(
          refuse(path, "unknown field `" + key + "`, " +
                           (interval ? std::string("expected `minutes`")
                                     : std::string("expected `time` or `weekdays`"))));
    }
    if (*slot) return std::unexpected(refuse(path, "duplicate field `" + key + "`"));
    *slot = &it.value();
  }
  Schedule out;
  if (interval) {
    if (!minutes) return std::unexpected(refuse(path, "missing field `minutes`"));
    out.kind = Interval{TRY(json::as_u32(*minutes, json::member_path(path, "minutes")))};
    return out;
  }
  if (!time) return std::unexpected(refuse(path, "missing field `time`"));
  Daily daily;
  daily.time = TRY(json::as_string(*time, json::member_path(path, "time")));
  // Missing weekdays leave the list empty, which means every day, so a missing key and an empty
  // list read as equal schedules.
  if (weekdays) daily.weekdays = TRY(weekdays_of(*weekdays, json::member_path(path, "weekdays")));
  out.kind = std::move(daily);
  return out;
}

Value Schedule::to_json() const {
  Value v = Value::object();
  if (const auto* interval = std::get_if<Interval>(&kind)) {
    v["kind"] = "interval";
    v["minutes"] = interval->minutes;
    return v;
  }
  const auto& daily = std::get<Daily>(kind);
  v["kind"] = "daily";
  v["time"] = daily.time;
  v["weekdays"] = Value::array();
  for (uint8_t d : daily.weekdays) v["weekdays"].push_back(d);
  return v;
}

models::Status Schedule::validate() const {
  if (const auto* interval = std::get_if<Interval>(&kind)) {
    if (interval->minutes < kMinIntervalMinutes || interval->minutes > kMaxIntervalMinutes)
      return std::unexpected(AppError::bad_request(kIntervalBounds));
    return {};
  }
  const auto& daily = std::get<Daily>(kind);
  TRY_STATUS(parse_time(daily.time));
  std::array<bool, 7> seen{};
  for (uint8_t d : daily.weekdays) {
    // The range test must come first, because `d` indexes the seven places of `seen`. For {1, 3,
    // 1} the third entry finds its place already taken and fails.
    if (d > 6 || seen[d]) return std::unexpected(AppError::bad_request(kBadWeekdays));
    seen[d] = true;
  }
  return {};
}

std::optional<uint64_t> Schedule::next_after(uint64_t t_ms) const {
  // An interval counts from the given moment, so 15 minutes adds 900'000 ms. Widening before the
  // multiplication matters: in 32 bits the product would wrap above 71'582 minutes.
  if (const auto* interval = std::get_if<Interval>(&kind))
    return t_ms + uint64_t{interval->minutes} * 60'000;
  const auto& daily = std::get<Daily>(kind);
  const auto time = parse_time(daily.time);
  if (!time) return std::nullopt;
  // Milliseconds are dropped, so 09:00:00.500 counts as 09:00:00; today's 09:00 is then not later
  // and the search moves on.
  const auto seconds = static_cast<std::time_t>(t_ms / 1'000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return std::nullopt;
  // Eight days are tried, not seven. For Mondays at 09:00, asked on a Monday at 10:00, day 0 has
  // passed, days 1 to 6 are the wrong weekday, and day 7 is the answer.
  for (int d = 0; d <= 7; ++d) {
    std::tm candidate{};
    candidate.tm_year = local.tm_year;
    candidate.tm_mon = local.tm_mon;
    // The day may run past the end of the month; `mktime` turns 32 January into 1 February. It
    // also fills in `tm_wday`, which the weekday test below relies on.
    candidate.tm_mday = local.tm_mday + d;
    candidate.tm_hour = time->first;
    candidate.tm_min = time->second;
    candidate.tm_sec = 0;
    // A negative value lets `mktime` work out whether summer time applies on that date. Copying
    // today's flag could move the run by an hour across a clock change.
    candidate.tm_isdst = -1;
    const std::time_t at = ::mktime(&candidate);
    if (at == static_cast<std::time_t>(-1) || at <= seconds) continue;
    if (!daily.weekdays.empty() &&
        std::ranges::find(daily.weekdays, static_cast<uint8_t>(candidate.tm_wday)) ==
            daily.weekdays.end())
      continue;
    return static_cast<uint64_t>(at) * 1'000;
  }
  return std::nullopt;
}

std::string Schedule::describe() const {
  if (const auto* interval = std::get_if<Interval>(&kind)) {
    const uint32_t m = interval->minutes;
    uint32_t count = m;
    std::string unit = "minute";
    // The largest unit that divides evenly wins: 1'440 gives "Every day", 120 "Every 2 hours", 90
    // "Every 90 minutes". Zero is kept out because it divides by everything and would read as
    // days.
    if (m != 0 && m % 1'440 == 0) {
      count = m / 1'440;
      unit = "day";
    } else if (m != 0 && m % 60 == 0) {
      count = m / 60;
      unit = "hour";
    }
    if (count == 1) return "Every " + unit;
    return "Every " + std::to_string(count) + " " + unit + "s";
  }
  const auto& daily = std::get<Daily>(kind);
  std::vector<uint8_t> days = daily.weekdays;
  // Sorting a copy lets the comparisons below ignore the given order, which the schedule itself
  // keeps: {5, 3, 1} is shown as "Mon, Wed, Fri".
  std::ranges::sort(days);
  static constexpr std::array<std::string_view, 7> kNames = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};
  std::string part;
  if (days.empty() || days == std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6}) {
    part = "Every day";
  } else if (days == std::vector<uint8_t>{1, 2, 3, 4, 5}) {
    part = "Every weekday";
  } else if (days == std::vector<uint8_t>{0, 6}) {
    part = "Every weekend day";
  } else {
    for (uint8_t d : days) {
      if (!part.empty()) part += ", ";
      // A day outside the week only reaches here unchecked; it is shown by its number.
      part += d < 7 ? std::string(kNames[d]) : "day " + std::to_string(d);
    }
  }
  return part + " at " + daily.time;
}

}  // namespace routines
