#pragma once
// Places on the screen and in pictures, as screen reading speaks of them: a rectangle in global
// points (origin at the main display's top-left corner, y downward), a box of picture pixels, one
// on-screen window as the window server reports it, and the 8-bit RGB picture that is painted and
// read. None of them enforces anything: each user states its own checks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/codec.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace look::veil {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // The parts of this rectangle outside `other`: above, below, left and right of the overlap, in
  // that order, each kept only when it has area; the rectangle itself when they do not overlap.
  std::vector<Rect> subtract(const Rect& other) const;

  static models::json::Read<Rect> from_json(const models::json::Value& v, const std::string& path);
  models::json::Value to_json() const;

  bool operator==(const Rect&) const = default;
};

// All four keys are required; any other key is refused naming the four.
constexpr auto fields(models::json::Of<Rect>) {
  namespace json = models::json;
  using R = Rect;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::required("width", &R::width),
      json::required("height", &R::height),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members);
}

// The overlap of two rectangles, when it has area. An operand that is not a number gives way to
// the other one, as the subtraction takes it.
std::optional<Rect> intersection(const Rect& a, const Rect& b);

// Whether all four numbers are finite.
bool finite(const Rect& r);

// Whether a window with bounds `w` joins the window group framed by `group`: it encloses the
// frame, or it is stacked on it (the same left edge and width, touching above or below), within
// two points.
bool joins_group(const Rect& w, const Rect& group);

// The smallest rectangle holding both.
Rect united(const Rect& a, const Rect& b);

inline Rect from_platform(const ::platform::Rect& r) {
  return Rect{r.x, r.y, r.width, r.height};
}

// A box of picture pixels; right and bottom are just past the box.
struct PixelRect {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;
  uint32_t bottom = 0;

  bool empty() const { return left >= right || top >= bottom; }
  bool operator==(const PixelRect&) const = default;
};

// One on-screen window: its owner's name (empty when the server gives none), bounds in points,
// alpha (1.0 when absent), owner's process id and layer (0 when absent).
struct WindowInfo {
  std::string owner;
  Rect bounds;
  double alpha = 1.0;
  int32_t pid = 0;
  int32_t layer = 0;
  bool operator==(const WindowInfo&) const = default;
};

}  // namespace look::veil

namespace look {

// An 8-bit RGB picture, rows top first, each exactly width x 3 bytes.
using Picture = ::platform::RgbImage;

}  // namespace look
