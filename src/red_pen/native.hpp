#pragma once
// The editable fields of other apps over accessibility: the focused field of an app for the scan,
// and the fields a fix may go into. Blocks; every call builds its own elements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/codec.hpp"
#include "red_pen/field.hpp"

namespace red_pen {

// A rectangle in screen points or picture pixels.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
constexpr auto fields(json::Of<Box>) {
  using R = Box;
  std::tuple members{json::required("x", &R::x), json::required("y", &R::y),
                     json::required("width", &R::width), json::required("height", &R::height)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct DraftField {
  std::string text;
  std::string role;
  std::optional<Box> frame;
  bool truncated = false;
};
constexpr auto fields(json::Of<DraftField>) {
  using R = DraftField;
  std::tuple members{json::required("text", &R::text), json::required("role", &R::role),
                     json::optional("frame", &R::frame),
                     json::required("truncated", &R::truncated)};
  return json::record<R>(json::UnknownKeys::refuse, members);
}

namespace native::mac {

inline constexpr size_t kMaxUnits = 65'536;

// The focused editable field of the app `pid`; none without trust, with secure input on, for a
// password field, or when the focus is in another app.
std::optional<DraftField> focused_field(int32_t pid);

// Finds the field under the point and the focused field, and puts the fix into one of them.
Outcome apply(std::optional<int32_t> pid, std::string_view quote, std::string_view replacement,
              double x, double y);

}  // namespace native::mac

}  // namespace red_pen
