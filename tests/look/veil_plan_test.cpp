// The veil's plan over the window list, and its painting: what may be shown, which windows are
// covered and why, and the exact pixels each style paints.

#include "look/veil_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_sources.hpp"

namespace {

using look::Picture;
using look::veil::PixelRect;
using look::veil::Plan;
using look::veil::Rect;
using look::veil::Style;
using look::veil::WindowInfo;
using look_testing::win;

const Rect kDisplay{0, 0, 1440, 900};
// The runtime's own process numbers. A window with one of these owners cannot become the front
// window, even when it is listed above the others.
const std::vector<int32_t> kOwn{9000, 9001};

Plan plan_of(const std::vector<WindowInfo>& windows, bool whole = false,
             const std::vector<std::string>& never_show = {}) {
  return look::veil::plan(windows, kDisplay, whole, never_show, kOwn);
}

// The first window in the list that is on layer 0, at least partly on the display, not too narrow
// and not the runtime's own becomes the front window. Windows of the same owner that touch it
// widen its area; one that stands apart does not.
TEST(VeilPlan, ChoosesTheFrontWindowGroupAsTheAllowedArea) {
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    bool whole;
    // The area that may be shown, clipped to the display. A window from 1200 to 1800 on a display
    // 1440 wide leaves 240 points.
    std::optional<Rect> allowed;
    // The bounds of the front group before clipping, so they may reach beyond the display.
    std::optional<Rect> front;
    // Also true when nobody asked for the whole display but there is no front window to limit the
    // area to.
    bool shown_whole;
  };
  const Case cases[] = {
      {"no layer-0 window",
       {win("Dock", {0, 850, 1440, 50}, 50, 20)},
       false,
       kDisplay,
       std::nullopt,
       true},
      {"a front window",
       {win("Mail", {100, 100, 600, 400}, 10)},
       false,
       Rect{100, 100, 600, 400},
       Rect{100, 100, 600, 400},
       false},
      {"the whole display asked for",
       {win("Mail", {100, 100, 600, 400}, 10)},
       true,
       kDisplay,
       Rect{100, 100, 600, 400},
       true},
      {"a front window wholly off the display is passed over",
       {win("Mail", {2000, 100, 600, 400}, 10), win("Notes", {50, 50, 300, 300}, 11)},
       false,
       Rect{50, 50, 300, 300},
       Rect{50, 50, 300, 300},
       false},
      {"a front window half off the display",
       {win("Mail", {1200, 100, 600, 400}, 10)},
       false,
       Rect{1200, 100, 240, 400},
       Rect{1200, 100, 600, 400},
       false},
      {"a window of 39 points and the runtime's own are passed over",
       {win("Tiny", {0, 0, 39, 500}, 12), win("Tarvik", {0, 0, 500, 500}, 9001),
        win("Mail", {100, 100, 600, 400}, 10)},
       false,
       Rect{100, 100, 600, 400},
       Rect{100, 100, 600, 400},
       false},
      {"a sheet stacked under the front window joins its group",
       {win("Mail", {100, 100, 600, 400}, 10), win("Mail", {101, 480, 599, 200}, 10),
        win("Mail", {900, 100, 300, 300}, 10)},
       false,
       Rect{100, 100, 600, 580},
       Rect{100, 100, 600, 580},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan p = plan_of(c.windows, c.whole);
    EXPECT_EQ(p.allowed, c.allowed);
    EXPECT_EQ(p.front.has_value(), c.front.has_value());
    // The check above does not stop the test, so both must be present before the bounds are
    // compared.
    if (p.front && c.front) {
      EXPECT_EQ(p.front->bounds, *c.front);
    }
    EXPECT_EQ(p.whole, c.shown_whole);
  }
}

// Two reasons for a cover: a Never Show window, covered also when the whole display is shown, and
// another app's panel above the front window, covered only when the front window alone is shown.
TEST(VeilPlan, CoversNeverShowWindowsAndPanelsOverTheFrontWindow) {
  const WindowInfo mail = win("Mail", {100, 100, 600, 400}, 10);
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    bool whole;
    // Covers are cut to the allowed area. The panel spans 600 to 800 by 50 to 250 and the front
    // window 100 to 700 by 100 to 500, which leaves 600, 100 with 100 by 150.
    std::vector<Rect> covers;
    // Names as the window list spells them, each spelling once: "Slack" and "slack" both match the
    // one Never Show name but stay two entries.
    std::vector<std::string> hidden;
    // Counts only the panels covered over the front window; covers for Never Show windows are not
    // included.
    uint64_t overlays;
    bool front_hidden;
  };
  // A notification centre as wide as the display is covered from 1440 - 400 = 1040, and the front
  // window ends at 1400, hence 360 points. The opaque browser ends at 800, so of the window from
  // 600 to 1200 only 800 to 1200 needs a cover. At alpha 0.9 the browser no longer counts as
  // hiding what is behind it.
  const Case cases[] = {
      {"a translucent panel of another app over the front window",
       {win("Helper", {600, 50, 200, 200}, 20, 3, 0.5), mail},
       false,
       {{600, 100, 100, 150}},
       {},
       1,
       false},
      {"the same panel when the whole display is shown",
       {win("Helper", {600, 50, 200, 200}, 20, 3, 0.5), mail},
       true,
       {},
       {},
       0,
       false},
      {"the Dock and the window server are never covered",
       {win("Dock", {0, 450, 1440, 100}, 30, 20), win("Window Server", {0, 0, 1440, 900}, 31, 1),
        mail},
       false,
       {},
       {},
       0,
       false},
      {"a notification centre over the whole display is covered at its right edge",
       {win("Notification Center", {0, 0, 1440, 900}, 40, 23),
        win("Mail", {100, 100, 1300, 400}, 10)},
       false,
       {{1040, 100, 360, 400}},
       {},
       1,
       false},
      {"a notification centre over half the display is covered wholly",
       {win("Notification Center", {0, 0, 720, 900}, 40, 23), mail},
       false,
       {{100, 100, 600, 400}},
       {},
       1,
       false},
      {"the front window is a Never Show app's",
       {win("Slack", {100, 100, 600, 400}, 10)},
       false,
       {{100, 100, 600, 400}},
       {"Slack"},
       0,
       true},
      {"a Never Show window behind an opaque browser shows only where the browser does not hide it",
       {win("Safari", {0, 0, 800, 900}, 50), win("Slack", {600, 100, 600, 400}, 60)},
       true,
       {{800, 100, 400, 400}},
       {"Slack"},
       0,
       false},
      {"behind a browser of alpha 0.9 it is covered wholly",
       {win("Safari", {0, 0, 800, 900}, 50, 0, 0.9), win("Slack", {600, 100, 600, 400}, 60)},
       true,
       {{600, 100, 600, 400}},
       {"Slack"},
       0,
       false},
      {"behind an opaque window of an app not trusted to hide it, covered wholly",
       {win("Preview", {0, 0, 800, 900}, 50), win("Slack", {600, 100, 600, 400}, 60)},
       true,
       {{600, 100, 600, 400}},
       {"Slack"},
       0,
       false},
      {"two windows of one Never Show app name it once",
       {win("Mail", {100, 400, 600, 400}, 10), win("Slack", {0, 0, 300, 300}, 60),
        win("slack", {400, 0, 300, 300}, 61), win("Slack", {800, 0, 300, 300}, 60)},
       true,
       {{0, 0, 300, 300}, {400, 0, 300, 300}, {800, 0, 300, 300}},
       {"Slack", "slack"},
       0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs with the same Never Show name, so the cases differ only in their windows and
    // in whether the whole display is shown.
    const Plan p = plan_of(c.windows, c.whole, {"Slack"});
    EXPECT_EQ(p.covers, c.covers);
    EXPECT_EQ(p.hidden, c.hidden);
    EXPECT_EQ(p.overlays, c.overlays);
    EXPECT_EQ(p.front_hidden, c.front_hidden);
  }
}

Picture white(uint32_t w, uint32_t h) {
  // Three bytes for each pixel. Widening the width first makes the whole product size_t, so large
  // pictures do not wrap at 32 bits.
  return Picture{w, h, std::vector<uint8_t>(size_t{w} * h * 3, 255)};
}

std::vector<uint8_t> pixel(const Picture& p, uint32_t x, uint32_t y) {
  // Rows are stored one after another without padding. Nothing checks the range: x and y must lie
  // inside the picture.
  const uint8_t* px = p.pixels.data() + (size_t{y} * p.width + x) * 3;
  return {px[0], px[1], px[2]};
}

TEST(VeilPainting, PaintsEachStyleWhereItIsAsked) {
  Picture p = white(20, 20);
  look::veil::cover(p, PixelRect{0, 0, 10, 1}, Style::Hatched);
  // In row 0 the first three columns are the dark stripe and the other seven the light ground.
  for (uint32_t x = 0; x < 10; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixel(p, x, 0), x <= 2 ? (std::vector<uint8_t>{120, 124, 134})
                                     : (std::vector<uint8_t>{214, 216, 222}));
  }
  EXPECT_EQ(pixel(p, 10, 0), (std::vector<uint8_t>{255, 255, 255}));
  // The stripes follow the whole picture's columns and rows, so neighbouring boxes join.
  look::veil::cover(p, PixelRect{5, 5, 6, 6}, Style::Hatched);
  // Column 5 was light in row 0 and is dark in row 5, so the stripes shift from row to row and run
  // at a slant.
  EXPECT_EQ(pixel(p, 5, 5), (std::vector<uint8_t>{120, 124, 134}));

  // A box whose left and right edges are equal has no width and must leave every pixel as it was.
  const Picture before = p;
  look::veil::cover(p, PixelRect{5, 5, 5, 9}, Style::Dark);
  EXPECT_EQ(p, before);

  look::veil::cover(p, PixelRect{2, 10, 4, 12}, Style::Dark);
  // Right and bottom edges are not painted themselves, so 3, 11 is the last pixel of a box that
  // ends at 4, 12.
  EXPECT_EQ(pixel(p, 3, 11), (std::vector<uint8_t>{18, 19, 22}));
  look::veil::cover(p, PixelRect{12, 12, 20, 20}, Style::Blank);
  EXPECT_EQ(pixel(p, 19, 19), (std::vector<uint8_t>{40, 42, 48}));
}

TEST(VeilPainting, BlanksEverythingOutsideTheBox) {
  Picture p = white(30, 30);
  look::veil::blank_outside(p, PixelRect{10, 10, 20, 20});
  size_t untouched = 0;
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 30; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      const auto px = pixel(p, x, y);
      // Counted apart from the check below, which would accept any other colour inside the box: 10
      // by 10 pixels must still be exactly white.
      if (px == std::vector<uint8_t>{255, 255, 255}) ++untouched;
      EXPECT_EQ(px == (std::vector<uint8_t>{40, 42, 48}), !inside) << x << "," << y;
    }
  EXPECT_EQ(untouched, 100u);

  Picture all = white(4, 3);
  // No box means that nothing may be shown, so the whole picture is blanked and not left as it is.
  look::veil::blank_outside(all, std::nullopt);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(pixel(all, x, y), (std::vector<uint8_t>{40, 42, 48}));
}

}  // namespace
