#pragma once
// The text rules of the debrief: one-line forms, comparison keys, clipping, the cleaning of a
// transcript or a draft into paragraphs, and the checks of dates and start times. Characters are
// Unicode scalar values and white space is Unicode white space throughout.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace debrief {

// Control characters made spaces, white-space runs one space, none at either end.
std::string one_line(std::string_view text);
// The lower-case form with white-space runs one space, none at either end: how texts compare.
std::string key(std::string_view text);
// At most `n` characters; a longer text becomes its first `n`, trailing white space removed,
// followed by "…".
std::string clip(std::string_view text, size_t n);
// Paragraphs separated by exactly one empty line, tabs and carriage returns made spaces, other
// control characters removed, trimmed, then clipped to `limit`.
std::string paragraphs(std::string_view text, size_t limit);

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};
// A calendar date YYYY-MM-DD of the years 2000 to 2100, or none.
std::optional<Date> date(std::string_view text);
// A start time YYYY-MM-DDTHH:MM (seconds allowed and dropped) as YYYY-MM-DDTHH:MM, or none.
std::optional<std::string> start(std::string_view text);

}  // namespace debrief
