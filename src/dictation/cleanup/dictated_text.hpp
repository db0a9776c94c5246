#pragma once
// The check every transcript and every finished dictation text passes.

#include <cstddef>
#include <string_view>

#include "models/app_error.hpp"

namespace dictation {

inline constexpr size_t kMaxDictatedBytes = 131'072;
inline constexpr std::string_view kBadDictatedText =
    "Dictation text is empty, too long or contains unsupported control characters.";

// At most 131,072 bytes, not blank, and no control characters but tab, line feed and carriage
// return; otherwise 400.
models::Status validate_text(std::string_view text);

}  // namespace dictation
