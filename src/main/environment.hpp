#pragma once
// The environment variables of the server mode, read once during start-up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace main_entry {

// The variable's value unchanged, or `fallback` when it is unset or not valid UTF-8.
std::string env_or(const char* name, std::string_view fallback);

// A decimal port from 0 to 65535, with an optional leading "+".
std::optional<uint16_t> parse_port(std::string_view text);

}  // namespace main_entry
