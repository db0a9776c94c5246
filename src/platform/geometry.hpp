#pragma once
// Plain values shared by the platform interfaces: points, sizes and rectangles in the global
// display space (points, origin at the main display's top-left corner, y growing downwards), and
// text ranges counted in UTF-16 code units, the unit every text service of the platform counts in.

#include <cstdint>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // Left and top edges inclusive, right and bottom edges exclusive.
  bool contains(Point p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
  bool operator==(const Rect&) const = default;
};

struct TextRange {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

}  // namespace platform
