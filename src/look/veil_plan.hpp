#pragma once
// What of a display's picture may be shown and what must be covered, and the painting itself.
// `plan` decides from the window list: the area that may be shown (the front window's group, or
// the whole display), and the rectangles to cover (Never Show apps' windows, other apps' panels
// over the front window). `blank_outside` and `cover` paint in place. All pure.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/rect.hpp"

namespace look::veil {

struct Plan {
  std::optional<Rect> allowed;
  std::vector<Rect> covers;
  std::vector<std::string> hidden;
  std::optional<WindowInfo> front;
  uint64_t overlays = 0;
  bool whole = false;
  bool front_hidden = false;
  bool operator==(const Plan&) const = default;
};

enum class Style : uint8_t { Blank = 0, Hatched = 1, Dark = 2 };

// Apps whose front windows, when nearly opaque, are trusted to hide what lies behind them.
inline constexpr std::array<std::string_view, 41> OPAQUE_APPS = {"Safari",
                                                                 "Safari Technology Preview",
                                                                 "Google Chrome",
                                                                 "Google Chrome Beta",
                                                                 "Google Chrome Canary",
                                                                 "Chromium",
                                                                 "Firefox",
                                                                 "Firefox Developer Edition",
                                                                 "Firefox Nightly",
                                                                 "Microsoft Edge",
                                                                 "Brave Browser",
                                                                 "Opera",
                                                                 "Vivaldi",
                                                                 "Microsoft Word",
                                                                 "Microsoft Excel",
                                                                 "Microsoft PowerPoint",
                                                                 "Microsoft Teams",
                                                                 "Slack",
                                                                 "Discord",
                                                                 "zoom.us",
                                                                 "Code",
                                                                 "Visual Studio Code",
                                                                 "Cursor",
                                                                 "Windsurf",
                                                                 "Sublime Text",
                                                                 "IntelliJ IDEA",
                                                                 "PyCharm",
                                                                 "WebStorm",
                                                                 "GoLand",
                                                                 "CLion",
                                                                 "Rider",
                                                                 "Android Studio",
                                                                 "TextEdit",
                                                                 "Figma",
                                                                 "Notion",
                                                                 "Spotify",
                                                                 "Signal",
                                                                 "Postman",
                                                                 "Adobe Acrobat",
                                                                 "Adobe Acrobat Reader",
                                                                 "LibreOffice"};

// Whether a window takes part in the plan: not the assistant's own, alpha above 0.01, finite
// bounds of at least 40 points each way, overlapping the display. The layer does not matter.
bool candidate(const WindowInfo& window, const std::vector<int32_t>& own, const Rect& display);

Plan plan(const std::vector<WindowInfo>& windows, const Rect& display, bool whole,
          const std::vector<std::string>& never_show, const std::vector<int32_t>& own);

// Paints the box in the style; an empty box paints nothing. The box must lie within the picture.
void cover(Picture& picture, const PixelRect& box, Style style);

// Paints `Blank` every pixel outside the box; none paints the whole picture.
void blank_outside(Picture& picture, const std::optional<PixelRect>& box);

}  // namespace look::veil
