#pragma once
// Texts as screen reading takes them from the system: at most the first 8,000 UTF-16 units, so no
// long value (a whole document) is copied; and a text that had to be cut never ends in part of a
// number, a date or an amount.

#include <optional>
#include <string>
#include <string_view>

namespace look::native {

inline constexpr size_t kMaxTextUnits = 8000;

// The text cut to its first 8,000 UTF-16 units (with the trailing number run dropped when it was
// cut); none stays none.
std::optional<std::string> text_of(const std::string* text);

// Drops the run at the end made only of white space, ASCII digits, "-", ".", "/" and the en dash,
// when that run holds a digit.
std::string drop_cut_number(std::string_view text);

}  // namespace look::native
