#pragma once
// Days and months of the ledger. Days and months are the machine's local calendar, so a budget
// month ends at the user's own midnight, not at UTC's.

#include <cstdint>
#include <string>
#include <string_view>

namespace receipt {

// "YYYY-MM-DD" of the local date of a time in ms; the UTC date when the local conversion fails.
std::string day_of(uint64_t ms);
// "YYYY-MM": the first seven characters of day_of.
std::string month_of(uint64_t ms);

// day_of for one caller that asks for many times of the same day, as a ledger does for its rows:
// the span of the day last found is kept, and a time within it is answered without converting it
// again. A span is kept only when the zone's offset from UTC is the same all through the day (not
// on a day that daylight saving time begins or ends, which is converted time by time), and only
// while the TZ environment value is the one it was found with. Not shared between threads.
class LocalDays {
 public:
  // The same text as day_of(ms); valid until the next call.
  std::string_view day(uint64_t ms);

 private:
  bool remember(uint64_t ms);

  uint64_t start_ = 0;  // [start_, end_) in ms: the local day day_ names; empty when none is known
  uint64_t end_ = 0;
  bool zone_named_ = false;  // whether TZ was set when the span was found, and to what
  std::string zone_;
  std::string day_;
};
// The first day of the month after "YYYY-MM" (lenient: unreadable parts fall back to 1970 / 01).
std::string next_month(std::string_view month);
// "March 1" for "2026-03-01"; anything that does not name a month and a day comes back unchanged.
std::string long_date(std::string_view day);
// Exactly "YYYY-MM-DD" naming a real date of the Gregorian calendar.
bool valid_day(std::string_view text);
// Exactly "YYYY-MM" with a month from 01 to 12.
bool valid_month(std::string_view text);

}  // namespace receipt
