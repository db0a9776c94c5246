#include "desktop/geometry.hpp"

#include <cmath>

namespace desktop {

std::optional<ScreenPoint> map_point(const Geometry& g, double px, double py) {
  // A negative zero compares equal to zero, so it passes and maps to the display's edge.
  if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0) return std::nullopt;
  if (g.pixel_width == 0) return std::nullopt;
  if (!(px < static_cast<double>(g.pixel_width)) || !(py < static_cast<double>(g.pixel_height)))
    return std::nullopt;
  return ScreenPoint{g.x + px * g.width / g.pixel_width, g.y + py * g.height / g.pixel_height};
}

models::Result<ScreenPoint> Geometry::point(double px, double py) const {
  auto p = map_point(*this, px, py);
  if (!p)
    return std::unexpected(
        models::AppError::bad_request("Click coordinates are outside the most recent screenshot."));
  return *p;
}

}  // namespace desktop
