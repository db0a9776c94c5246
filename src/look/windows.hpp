#pragma once
// The on-screen windows, front to back, as the window server lists them: desktop elements left
// out, at most the first 512 descriptions examined (a skipped one still counts), a description
// without an owner pid or bounds skipped. Nothing else is filtered: every caller applies its own.

#include <vector>

#include "look/rect.hpp"

namespace look::native::mac {

inline constexpr size_t kMaxWindowDescriptions = 512;

// Never fails: no list from the window server is an empty list. Blocks.
std::vector<veil::WindowInfo> windows();

}  // namespace look::native::mac
