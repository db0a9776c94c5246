/*
 * Does the rectangle arithmetic for window frames: overlap, remainder, common frame, and the test
 * that lets a window join a group. Operations turn sizes into right and bottom edges, compare
 * edges, and turn the result back into a size. intersection and subtract use the NaN-tolerant
 * helpers, while united does not, so group_frame passes it only bounds that finite has accepted.
 */
#include "look/rect.hpp"

#include <algorithm>
#include <cmath>

namespace look::veil {

namespace {

// How far apart, in points, two window edges may be and still count as lined up.
constexpr double kGroupTolerance = 2;

// The larger or the smaller of two numbers, where a number that is not one gives way.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}
double smaller(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

}  // namespace

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  const double left = larger(a.x, b.x);
  const double top = larger(a.y, b.y);
  const double right = smaller(a.x + a.width, b.x + b.width);
  const double bottom = smaller(a.y + a.height, b.y + b.height);
  // Rectangles that merely share an edge have no overlap. The negated form also rejects edges that
  // are still NaN.
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

bool joins_group(const Rect& w, const Rect& group) {
  const double t = kGroupTolerance;
  const Rect& u = group;
  const bool encloses = w.x <= u.x + t && w.y <= u.y + t && w.x + w.width >= u.x + u.width - t &&
                        w.y + w.height >= u.y + u.height - t;
  // For a group from y 100 to 500, a window with matching left edge and width joins when its top
  // is at most 502 and its bottom at least 98, so overlapping it counts too.
  const bool stacked = std::fabs(w.x - u.x) <= t && std::fabs(w.width - u.width) <= t &&
                       w.y + w.height >= u.y - t && w.y <= u.y + u.height + t;
  return encloses || stacked;
}

Rect united(const Rect& a, const Rect& b) {
  const double left = std::min(a.x, b.x);
  const double top = std::min(a.y, b.y);
  const double right = std::max(a.x + a.width, b.x + b.width);
  const double bottom = std::max(a.y + a.height, b.y + b.height);
  return Rect{left, top, right - left, bottom - top};
}

std::vector<Rect> Rect::subtract(const Rect& other) const {
  const double left = larger(x, other.x);
  const double top = larger(y, other.y);
  const double right = smaller(x + width, other.x + other.width);
  const double bottom = smaller(y + height, other.y + other.height);
  if (!(right > left) || !(bottom > top)) return {*this};
  // The upper and lower strips take the full width and the side strips only the overlap's height,
  // so no area is counted twice. A 10 by 10 square less a 4 by 4 one at (3, 3) gives 10x3, 10x3,
  // 3x4 and 3x4, in all 84. Full cover gives an empty list.
  const Rect strips[] = {
      {x, y, width, top - y},
      {x, bottom, width, (y + height) - bottom},
      {x, top, left - x, bottom - top},
      {right, top, (x + width) - right, bottom - top},
  };
  std::vector<Rect> out;
  for (const Rect& s : strips)
    if (s.width > 0 && s.height > 0) out.push_back(s);
  return out;
}

models::json::Read<Rect> Rect::from_json(const models::json::Value& v, const std::string& path) {
  return models::json::read_record<Rect>(v, path);
}

models::json::Value Rect::to_json() const {
  return models::json::write_record(*this);
}

}  // namespace look::veil
