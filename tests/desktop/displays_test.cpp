/*
 * Checks how displays are numbered and described, and when a captured layout still holds. Scenes
 * list displays in arbitrary order, and the list read back must put the main one first and sort
 * the rest by position. The descriptions built from that list are compared word for word, and the
 * layout check compares a capture's geometry with the displays present at the time of the call.
 */
#include "desktop/displays.hpp"

#include <gtest/gtest.h>

#include "support/desktop_platform.hpp"

namespace {

using desktop::describe_displays;
using desktop::format_number;
using desktop::platform::Display;
using desktop_testing::display;
using platform::sim::Scene;

class Displays : public desktop_testing::SimPlatform {};

// Ids and scene order are shuffled on purpose, as neither may decide the number. After the main
// display the order is by x, then y: (-1920,-880), then (-1920,200), then (1512,0).
TEST_F(Displays, TheMainDisplayIsNumberOneAndTheOthersFollowByPosition) {
  Scene s;
  s.displays = {display(5, 1512, 0, 1920, 1080), display(2, -1920, 200, 1920, 1080),
                display(9, 0, 0, 1512, 982, true), display(4, -1920, -880, 1920, 1080)};
  use(s);
  auto list = desktop::platform::displays();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (Display{0, 0, 1512, 982, 1, true}));
  EXPECT_EQ(list[1], (Display{-1920, -880, 1920, 1080, 2, false}));
  EXPECT_EQ(list[2], (Display{-1920, 200, 1920, 1080, 3, false}));
  EXPECT_EQ(list[3], (Display{1512, 0, 1920, 1080, 4, false}));
  EXPECT_EQ(describe_displays(list),
            "1 (main): 1512x982 points at 0,0; 2: 1920x1080 points at -1920,-880; "
            "3: 1920x1080 points at -1920,200; 4: 1920x1080 points at 1512,0");
}

// Sorting by x alone would put -1440 ahead of the main display at 0.
TEST_F(Displays, ASecondDisplayLeftOfTheMainOneIsStillNumberTwo) {
  Scene s;
  s.displays = {display(2, -1440, 0, 1440, 900), display(1, 0, 0, 1512, 982, true)};
  use(s);
  auto list = desktop::platform::displays();
  EXPECT_TRUE(list[0].main);
  EXPECT_EQ(list[1].x, -1440);
  EXPECT_EQ(list[1].index, 2u);
}

// With no display at all, no captured geometry can still be valid, so the layout counts as
// changed.
TEST_F(Displays, NoDisplaysIsAnEmptyListAndAnEmptyDescription) {
  use(Scene{});
  EXPECT_TRUE(desktop::platform::displays().empty());
  EXPECT_EQ(describe_displays({}), "");
  EXPECT_FALSE(desktop::platform::layout_unchanged(desktop::Geometry{0, 0, 1440, 900, 1440, 900}));
}

TEST(DescribeDisplays, OneMainDisplayAndTheDocumentedPair) {
  EXPECT_EQ(describe_displays({Display{0, 0, 1440, 900, 1, true}}),
            "1 (main): 1440x900 points at 0,0");
  // The second display leaves out its last field and so is not the main one, which drops the
  // "(main)" mark.
  EXPECT_EQ(describe_displays({Display{0, 0, 1512, 982, 1, true}, Display{1512, 0, 1920, 1080, 2}}),
            "1 (main): 1512x982 points at 0,0; 2: 1920x1080 points at 1512,0");
}

// Whole numbers lose their fraction, negative zero loses its sign, and 1e21 is written out in all
// 22 digits instead of switching to an exponent.
TEST(DescribeDisplays, NumbersAreShortestWithoutExponent) {
  EXPECT_EQ(format_number(1512.0), "1512");
  EXPECT_EQ(format_number(982.5), "982.5");
  EXPECT_EQ(format_number(-1080.0), "-1080");
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(0.1), "0.1");
  EXPECT_EQ(format_number(1e21), "1000000000000000000000");
}

TEST_F(Displays, TheLayoutChangesWhenTheCapturedDisplayGoesOrChanges) {
  Scene s;
  s.displays = {display(1, 0, 0, 1512, 982, true), display(2, 1512, 0, 1920, 1080)};
  // Keeps a reference to the installed Mac, so that load() can swap the scene under it as a real
  // change of displays would.
  auto& mac = use(s);
  // What a capture of the second display would carry: its origin and size in points, then the
  // picture's size in pixels.
  desktop::Geometry second{1512, 0, 1920, 1080, 1920, 1080};
  EXPECT_TRUE(desktop::platform::layout_unchanged(second));

  // Unplugged: another display of the same size elsewhere does not count.
  s.displays = {display(1, 0, 0, 1512, 982, true), display(3, -1920, 0, 1920, 1080)};
  mac.load(s);
  EXPECT_FALSE(desktop::platform::layout_unchanged(second));

  // The resolution changed.
  s.displays = {display(1, 0, 0, 1512, 982, true), display(2, 1512, 0, 2560, 1440)};
  mac.load(s);
  // The origin is still (1512,0), but 2560x1440 no longer matches the captured 1920x1080, so old
  // coordinates would land in the wrong place.
  EXPECT_FALSE(desktop::platform::layout_unchanged(second));
}

}  // namespace
