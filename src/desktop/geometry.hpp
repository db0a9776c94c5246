#pragma once
// How the most recent screenshot maps to the screen: the captured display's bounds in points and
// the picture's size in pixels. Every capture produces one; actions and look-ups at a screenshot
// pixel go through it.

#include <cstdint>
#include <optional>

#include "models/app_error.hpp"
#include "platform/geometry.hpp"

namespace desktop {

using ScreenPoint = ::platform::Point;

struct Geometry {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  uint32_t pixel_width = 0;
  uint32_t pixel_height = 0;

  // The screen point of a screenshot pixel (fractions kept), or 400 when the pixel lies outside
  // the picture or is not a finite, non-negative number.
  models::Result<ScreenPoint> point(double px, double py) const;

  bool operator==(const Geometry&) const = default;
};

// The mapping without the error: none where `point` refuses.
std::optional<ScreenPoint> map_point(const Geometry& g, double px, double py);

}  // namespace desktop
