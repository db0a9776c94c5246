#pragma once
// The red pen's small text functions (characters are Unicode scalar values).

#include <string>
#include <string_view>
#include <utility>

#include "records/shared_readers.hpp"

namespace red_pen {

// The first n characters, and whether anything was left off.
std::pair<std::string, bool> cut(std::string_view text, size_t n);
// More than n characters: the first n, trailing white space removed, then "…".
std::string shorten(std::string_view text, size_t n);
// Control characters made spaces, then the words joined by single spaces.
using models::one_line;

}  // namespace red_pen
