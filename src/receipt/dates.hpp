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
// The first day of the month after "YYYY-MM" (lenient: unreadable parts fall back to 1970 / 01).
std::string next_month(std::string_view month);
// "March 1" for "2026-03-01"; anything that does not name a month and a day comes back unchanged.
std::string long_date(std::string_view day);
// Exactly "YYYY-MM-DD" naming a real date of the Gregorian calendar.
bool valid_day(std::string_view text);
// Exactly "YYYY-MM" with a month from 01 to 12.
bool valid_month(std::string_view text);

}  // namespace receipt
