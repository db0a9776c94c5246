/*
 * Turns millisecond times into calendar text, and checks or rewrites such text. A time goes
 * through localtime_r and format_day; LocalDays::day puts a remembered span in front of that path
 * and falls back to day_of when remember refuses the day. The text functions come in two kinds:
 * valid_month and valid_day accept only the exact form, while next_month and long_date read their
 * parts through slice and read_int and tolerate bad input.
 */
#include "receipt/dates.hpp"

#include <time.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

namespace receipt {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string format_day(long long year, unsigned month, unsigned day) {
  // Written digit by digit for the years of four digits: every ledger row asks for its day.
  if (year >= 0 && year <= 9999 && month <= 99 && day <= 99) {
    const auto y = static_cast<unsigned>(year);
    const char text[10] = {static_cast<char>('0' + y / 1000),
                           static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10),
                           static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + month / 10),
                           static_cast<char>('0' + month % 10),
                           '-',
                           static_cast<char>('0' + day / 10),
                           static_cast<char>('0' + day % 10)};
    // The array has no terminating zero, so its length must be passed.
    return std::string(text, sizeof text);
  }
  // A year past 9999 prints all its digits, so the text is then longer than ten characters.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", year, month, day);
  return buf;
}

// Proleptic Gregorian date of a day number counted from 1970-01-01.
void civil_from_days(int64_t z, long long& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01 instead, so that a leap day comes last in its computed year. Day 0
  // becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  z += 719468;
  // Division truncates toward zero, so a negative day number is shifted first to round down to its
  // era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are numbered from March as 0; from there every five months span 153 days.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// An integer with an optional leading sign ("+" always, "-" only when signed) and at least one
// digit, nothing else, within the type's range.
template <class T>
std::optional<T> read_int(std::string_view s) {
  bool plus = false;
  // from_chars does not accept a plus sign, so it is taken off here.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    plus = true;
  }
  if (s.empty()) return std::nullopt;
  // A minus after a plus is refused, so "+-5" does not read as -5.
  const bool minus_allowed = std::is_signed_v<T> && !plus;
  if (!is_digit(s.front()) && !(minus_allowed && s.front() == '-')) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Overflow sets ec, while trailing characters leave end short of the text, as with "12a".
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Text too short for the range gives an empty view, which read_int turns into none, so the
// callers' fallbacks apply.
std::string_view slice(std::string_view s, size_t from, size_t to) {
  if (s.size() < to) return {};
  return s.substr(from, to - from);
}

bool is_leap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; valid_day makes sure of that first.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  return kDays[month - 1];
}

// Both characters must exist and be digits; the callers check before they call.
unsigned two_digits(std::string_view s, size_t at) {
  return static_cast<unsigned>((s[at] - '0') * 10 + (s[at + 1] - '0'));
}

}  // namespace

std::string day_of(uint64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local {};
  if (::localtime_r(&seconds, &local) != nullptr) {
    return format_day(static_cast<long long>(local.tm_year) + 1900,
                      static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday));
  }
  // Without a local conversion, whole days since 1970-01-01 give the UTC date.
  long long y = 1970;
  unsigned m = 1, d = 1;
  civil_from_days(static_cast<int64_t>(ms / 86'400'000), y, m, d);
  return format_day(y, m, d);
}

std::string month_of(uint64_t ms) {
  return day_of(ms).substr(0, 7);
}

std::string_view LocalDays::day(uint64_t ms) {
  const char* zone = std::getenv("TZ");
  // An unset TZ and an empty one are told apart by zone_named_, as both leave zone_ empty.
  const bool same_zone = zone == nullptr ? !zone_named_ : zone_named_ && zone_ == zone;
  if (same_zone && ms >= start_ && ms < end_) return day_;
  zone_named_ = zone != nullptr;
  zone_.assign(zone == nullptr ? "" : zone);
  if (!remember(ms)) {
    // The empty span matches no time, so the next call converts again, while day_ still holds this
    // answer.
    start_ = end_ = 0;
    day_ = day_of(ms);
  }
  return day_;
}

// Finds the local day of `ms` and its span. The span is taken from the wall clock at `ms` and
// checked: its first and last seconds read as that day's 00:00:00 and 23:59:59 at the offset
// found, and every hour between reads as its own hour at that offset, so that every time in it is
// that day.
// False, keeping nothing, when that does not hold (a change of offset or a leap second that day).
bool LocalDays::remember(uint64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return false;
  const int64_t into_day =
      int64_t{local.tm_hour} * 3600 + int64_t{local.tm_min} * 60 + int64_t{local.tm_sec};
  // Local midnight, if the offset held since then: at 15:30:10 it lies 55,810 seconds back.
  const int64_t first = static_cast<int64_t>(seconds) - into_day;
  // Keeps the unsigned conversions and the multiplication by 1000 below in range. Time 0 at UTC+1
  // reads 01:00, so first would be -3600 and the day is not kept.
  if (first < 0 || first > INT64_MAX / 1000 - 2 * 86'400) return false;
  const auto holds = [&](int64_t at, int hour, int minute, int second) {
    const time_t t = static_cast<time_t>(at);
    struct tm then {};
    return ::localtime_r(&t, &then) != nullptr && then.tm_gmtoff == local.tm_gmtoff &&
           then.tm_year == local.tm_year && then.tm_mon == local.tm_mon &&
           then.tm_mday == local.tm_mday && then.tm_hour == hour && then.tm_min == minute &&
           then.tm_sec == second;
  };
  // Probing each hour catches an offset change in mid-day, even one undone before midnight.
  for (int hour = 0; hour < 24; ++hour)
    if (!holds(first + int64_t{hour} * 3600, hour, 0, 0)) return false;
  if (!holds(first + 86'399, 23, 59, 59)) return false;
  // The fields are written only after every check has passed; the end is exclusive, at the next
  // midnight.
  start_ = static_cast<uint64_t>(first) * 1000;
  end_ = static_cast<uint64_t>(first + 86'400) * 1000;
  day_ = format_day(static_cast<long long>(local.tm_year) + 1900,
                    static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  return true;
}

std::string next_month(std::string_view month) {
  const long long year = read_int<int32_t>(slice(month, 0, 4)).value_or(1970);
  const unsigned m = read_int<uint32_t>(slice(month, 5, 7)).value_or(1);
  char buf[48];
  // December rolls into the next year: "2026-12" gives "2027-01-01". A month number above 12 does
  // the same.
  if (m >= 12) {
    std::snprintf(buf, sizeof buf, "%04lld-01-01", year + 1);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-01", year, m + 1);
  }
  return buf;
}

std::string long_date(std::string_view day) {
  static constexpr std::array<const char*, 12> kNames{
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  auto month = read_int<uint32_t>(slice(day, 5, 7));
  auto d = read_int<uint32_t>(slice(day, 8, 10));
  // The year is not read, and the day need only be nonzero.
  if (!month || !d || *month < 1 || *month > 12 || *d == 0) return std::string(day);
  return std::string(kNames[*month - 1]) + " " + std::to_string(*d);
}

bool valid_month(std::string_view text) {
  if (text.size() != 7) return false;
  // Index 4 is left out because it must hold the dash, checked next. The size check above makes
  // all these indexes valid.
  for (size_t i : {0, 1, 2, 3, 5, 6})
    if (!is_digit(text[i])) return false;
  if (text[4] != '-') return false;
  const unsigned m = two_digits(text, 5);
  return m >= 1 && m <= 12;
}

bool valid_day(std::string_view text) {
  // The size is tested first so that the indexing is in range, and valid_month proves the year and
  // month digits used below.
  if (text.size() != 10 || text[7] != '-' || !valid_month(text.substr(0, 7))) return false;
  if (!is_digit(text[8]) || !is_digit(text[9])) return false;
  const unsigned year = static_cast<unsigned>((text[0] - '0') * 1000 + (text[1] - '0') * 100 +
                                              (text[2] - '0') * 10 + (text[3] - '0'));
  const unsigned day = two_digits(text, 8);
  // "2024-02-29" passes because 2024 is a leap year; "2023-02-29" fails against 28.
  return day >= 1 && day <= days_in_month(year, two_digits(text, 5));
}

}  // namespace receipt
