#pragma once
// The two rules by which texts are taken from Google's JSON answers: a display text (trimmed,
// bounded in characters, free of control characters) and an opaque token (visible ASCII only,
// bounded in bytes, taken as it is).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "models/json.hpp"

namespace google_auth {

// The member `name` of the object `value` when it is a string: trimmed of Unicode white space,
// and none when that leaves it empty, longer than `max_chars` characters, or holding a control
// character (below 32, or 127 to 159).
std::optional<std::string> text(const models::json::Value& value, std::string_view name,
                                size_t max_chars);

// The value when it is a string of 1 to `max_bytes` bytes, each visible ASCII (0x21 to 0x7E).
std::optional<std::string> opaque(const models::json::Value* value, size_t max_bytes);

// 1 to `max_bytes` bytes, each visible ASCII (0x21 to 0x7E).
bool is_visible_ascii(std::string_view text, size_t max_bytes);

}  // namespace google_auth
