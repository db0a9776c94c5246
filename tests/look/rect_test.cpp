// Rectangles of the screen: what is left of one outside another, their JSON form, and their
// pixels in a picture of a display, whatever numbers come in.

#include "look/rect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "look/veil.hpp"

namespace {

using look::veil::PixelRect;
using look::veil::Rect;
namespace json = models::json;

// The parts come in a fixed order: above and below at full width, then left and right only between
// those two. For the hole in the middle they cover 2,500 + 2,500 + 1,250 + 1,250 = 7,500 of
// 10,000, so none overlap.
TEST(ScreenRect, SubtractLeavesThePartsOutsideInOrder) {
  struct Case {
    const char* name;
    Rect self, other;
    std::vector<Rect> left;
  };
  // In the last case x is not a number, but the top and bottom edges are. The strips above and
  // below survive, and the whole band from 25 to 75 counts as taken.
  const Case cases[] = {
      {"a hole in the middle",
       {0, 0, 100, 100},
       {25, 25, 50, 50},
       {{0, 0, 100, 25}, {0, 75, 100, 25}, {0, 25, 25, 50}, {75, 25, 25, 50}}},
      {"covered whole", {10, 10, 20, 20}, {0, 0, 100, 100}, {}},
      {"touching the right edge", {0, 0, 100, 100}, {100, 0, 50, 100}, {{0, 0, 100, 100}}},
      {"over the right half and beyond", {0, 0, 100, 100}, {50, -10, 100, 200}, {{0, 0, 50, 100}}},
      {"apart", {0, 0, 10, 10}, {50, 50, 10, 10}, {{0, 0, 10, 10}}},
      {"another that is not a number gives way",
       {0, 0, 100, 100},
       {NAN, 25, 50, 50},
       {{0, 0, 100, 25}, {0, 75, 100, 25}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.self.subtract(c.other), c.left);
  }
}

TEST(ScreenRect, ReadsExactlyTheFourKeys) {
  auto good = Rect::from_json(json::Value::parse(R"({"x":1,"y":2.5,"width":3,"height":4})"), "b");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (Rect{1, 2.5, 3, 4}));
  // Whole numbers that were read come back as floating point, so 1 is written as 1.0.
  EXPECT_EQ(json::dump(good->to_json()), R"({"x":1.0,"y":2.5,"width":3.0,"height":4.0})");

  auto extra =
      Rect::from_json(json::Value::parse(R"({"x":1,"y":2,"width":3,"height":4,"z":5})"), "b");
  ASSERT_FALSE(extra);
  // The error must name the key that does not belong as well as the four that are expected.
  for (const char* key : {"z", "x", "y", "width", "height"})
    EXPECT_NE(extra.error().text().find(key), std::string::npos) << key;

  auto missing = Rect::from_json(json::Value::parse(R"({"x":1,"y":2,"width":3})"), "b");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("height"), std::string::npos);

  EXPECT_FALSE(Rect::from_json(json::Value::parse(R"({"x":"1","y":2,"width":3,"height":4})"), ""));
}

TEST(ScreenRect, PixelsOfARectangleAreClampedToThePicture) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Rect display{100, 50, 1000, 500};  // a picture of 2000 x 1000 pixels: 2 per point
  struct Case {
    const char* name;
    Rect r;
    // The four numbers are edges, not sizes: left, top, then right and bottom, which are one past
    // the last pixel.
    std::optional<PixelRect> px;
  };
  // Inside: left (110 - 100) * 2 = 20, and the right edge (120.25 - 100) * 2 = 40.5 becomes 41. An
  // infinite width is clamped to the picture, but minus infinity plus infinity is not a number, so
  // that rectangle gives nothing. Neither does one without area.
  const Case cases[] = {
      {"inside", {110, 60, 10.25, 5}, PixelRect{20, 20, 41, 30}},
      {"reaching past every edge", {0, 0, 5000, 5000}, PixelRect{0, 0, 2000, 1000}},
      {"wholly outside", {2000, 50, 10, 10}, std::nullopt},
      {"no area", {200, 60, 0, 10}, std::nullopt},
      {"not a number", {NAN, 60, 10, 10}, std::nullopt},
      {"infinite width", {100, 50, inf, 10}, PixelRect{0, 0, 2000, 20}},
      {"from minus infinity", {-inf, 50, inf, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(look::to_pixel_rect(display, 2000, 1000, c.r), c.px);
  }
}

}  // namespace
