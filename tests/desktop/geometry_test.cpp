/*
 * Checks the mapping from a pixel in a screenshot to a point on the screen. Each table row gives a
 * geometry and a pixel, and either the expected point or a rejection with one fixed error. The
 * free function map_point must accept and reject the same pixels as the method.
 */
#include "desktop/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using desktop::Geometry;

// sx and sy are the expected screen point; they are not looked at when the pixel is rejected.
struct PointCase {
  const char* name;
  Geometry geometry;
  double x, y;
  bool accepted;
  double sx = 0, sy = 0;
};

class GeometryPoint : public ::testing::TestWithParam<PointCase> {};

// As many pixels as points and an origin of zero, so an accepted pixel maps to itself.
constexpr Geometry kRetina{0, 0, 1512, 982, 1512, 982};
// Two pixels per point and an origin left of and below zero, so both the scaling and the offset
// matter.
constexpr Geometry kOffset{-1920, 100, 1920, 1080, 3840, 2160};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_P(GeometryPoint, MapsPixelsInsideThePictureOnly) {
  const PointCase& c = GetParam();
  auto p = c.geometry.point(c.x, c.y);
  ASSERT_EQ(p.has_value(), c.accepted);
  if (c.accepted) {
    EXPECT_DOUBLE_EQ(p->x, c.sx);
    EXPECT_DOUBLE_EQ(p->y, c.sy);
    // EXPECT_DOUBLE_EQ takes -0.0 and 0 as equal, so the sign of a zero needs its own check.
    EXPECT_FALSE(std::signbit(p->x) && p->x == 0);
  } else {
    EXPECT_EQ(p.error(), models::AppError::bad_request(
                             "Click coordinates are outside the most recent screenshot."));
  }
  EXPECT_EQ(desktop::map_point(c.geometry, c.x, c.y).has_value(), c.accepted);
}

// The far edges are exclusive: x 1511.9 is inside a picture 1512 wide, 1512 is not. A picture of
// zero width holds no pixel, so even 0,0 is refused. In half_scale, 1001 / 2 = 500.5 gives x =
// -1920 + 500.5 = -1419.5, and 1 / 2 = 0.5 gives y = 100.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryPoint,
    ::testing::Values(PointCase{"last_fraction", kRetina, 1511.9, 0, true, 1511.9, 0},
                      PointCase{"right_edge", kRetina, 1512, 0, false},
                      PointCase{"bottom_edge", kRetina, 0, 982, false},
                      PointCase{"negative_zero", kRetina, -0.0, -0.0, true, 0, 0},
                      PointCase{"negative", kRetina, -0.5, 0, false},
                      PointCase{"nan", kRetina, kNaN, 0, false},
                      PointCase{"infinite", kRetina, 0, kInf, false},
                      PointCase{"no_pixels", Geometry{0, 0, 100, 100, 0, 100}, 0, 0, false},
                      PointCase{"half_scale", kOffset, 1001, 1, true, -1920 + 500.5, 100.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
