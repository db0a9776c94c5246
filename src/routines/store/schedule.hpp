#pragma once
// When a routine runs: every so many minutes, or at one local wall-clock time on chosen days of
// the week. The value keeps what it was given exactly (a time of "+9:30" stays "+9:30"); the
// checks live in `validate`, which the store runs on every schedule it keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace routines {

inline constexpr uint32_t kMinIntervalMinutes = 15;
inline constexpr uint32_t kMaxIntervalMinutes = 10'080;

inline constexpr std::string_view kIntervalBounds =
    "Routines repeat between every 15 minutes and once a week.";
inline constexpr std::string_view kBadTime = "Use a 24-hour local time such as 09:00 or 17:30.";
inline constexpr std::string_view kBadWeekdays =
    "Weekdays must be distinct numbers from 0 (Sunday) to 6 (Saturday).";

struct Interval {
  uint32_t minutes = 0;
  bool operator==(const Interval&) const = default;
};

struct Daily {
  std::string time;               // "HH:MM" as it arrived
  std::vector<uint8_t> weekdays;  // 0 Sunday to 6 Saturday, in the order given; empty: every day
  bool operator==(const Daily&) const = default;
};

struct Schedule {
  std::variant<Interval, Daily> kind = Interval{};

  // The object tagged by `kind`; its other keys wait until the kind is known, and a key the kind
  // does not have refuses it.
  static models::json::Read<Schedule> from_json(const models::json::Value& v,
                                                const std::string& path = {});
  // `kind` first, then `minutes`, or `time` and `weekdays` (always written).
  models::json::Value to_json() const;

  // The limits; the first failure only, the time before the weekdays.
  models::Status validate() const;
  // The next run strictly after `t_ms` (ms since the epoch), in local time for a daily schedule;
  // none when there is none or the local-time conversion fails.
  std::optional<uint64_t> next_after(uint64_t t_ms) const;
  // "Every 2 hours", "Every weekday at 09:00", "Mon, Wed, Fri at 09:00".
  std::string describe() const;

  bool operator==(const Schedule&) const = default;
};

// Hour and minute of a daily time: two bytes, a colon and two bytes, each part two digits or a
// sign and one digit; else 400 "Use a 24-hour local time such as 09:00 or 17:30.".
models::Result<std::pair<int, int>> parse_time(std::string_view text);

}  // namespace routines
