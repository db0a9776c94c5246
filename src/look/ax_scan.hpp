#pragma once
// The accessibility text of one window of another app: short text lines in walk order, the frames
// of its password fields (whose contents are never read), the selected text, the element under
// the pointer, and whether the walk stopped early. Blocking; keeps nothing between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "look/rect.hpp"

namespace look::native {

struct AxLine {
  std::optional<veil::Rect> frame;
  std::string text;
  bool operator==(const AxLine&) const = default;
};

struct AxScan {
  std::string title;
  std::vector<AxLine> lines;
  std::vector<veil::Rect> secure;
  std::string selection;
  std::string pointed;
  bool truncated = false;
  bool operator==(const AxScan&) const = default;
};

inline constexpr float kScanTimeoutSeconds = 0.08f;
inline constexpr double kWindowTolerance = 3.0;
inline constexpr size_t kMaxWindows = 2000;
inline constexpr size_t kMaxChildren = 2000;
inline constexpr size_t kMaxElements = 3000;
inline constexpr double kMaxWalkSeconds = 0.9;
inline constexpr size_t kMaxWalkedDepth = 79;

// The line of one element by its role, from its value, title and description (each trimmed; a
// blank one counts as absent); none for a role that gives no line.
std::optional<std::string> line_text(const std::optional<std::string>& role,
                                     const std::optional<std::string>& value,
                                     const std::optional<std::string>& title,
                                     const std::optional<std::string>& description,
                                     bool has_children);

}  // namespace look::native

namespace look::native::mac {

// None when the process may not use accessibility, the app cannot be reached, or no window of it
// matches `bounds` (within 3 points) and neither its focused nor its main window is a window.
std::optional<AxScan> scan(int32_t pid, const veil::Rect& bounds);

}  // namespace look::native::mac
