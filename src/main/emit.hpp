#pragma once
// The writer of the process's JSON lines on standard output, with the failure text of the modes.

#include <cstdio>
#include <expected>
#include <string>

#include "models/json.hpp"

namespace main_entry {

inline constexpr std::string_view kParentClosed = "Ostrel parent connection closed.";

// Writes the object as one compact line (members in ascending byte order) and a newline, and
// flushes, under the standard-output lock that every line writer of the process shares. Any
// failure of the write or the flush gives "Ostrel parent connection closed.".
std::expected<void, std::string> emit(const models::json::Sorted& object);

// The same on another stream (for tests); the caller holds whatever lock it needs.
std::expected<void, std::string> write_line(std::FILE* out, const models::json::Sorted& object);

}  // namespace main_entry
