// The veil a capture passes before a model sees it: nothing of a Never Show app's windows gets
// through, whatever the list's letter case, and nothing at all when the windows cannot be told.

#include "look/veil.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/desktop_scenes.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace desktop_testing;

class NeverShowVeil : public testing_support::SimulatedMacTest {};

TEST_F(NeverShowVeil, GivesTheCaptureOnlyWhenNoNeverShowWindowIsInIt) {
  struct Case {
    const char* name;
    std::vector<App> apps;
    std::vector<std::string> never_show;
    bool shown;
  };
  App off_screen = app(702, "1Password", {plain_window(22, {200, 200, 400, 300})});
  off_screen.windows[0].on_screen = false;
  App minimised = app(702, "1Password", {plain_window(22, {200, 200, 400, 300})});
  minimised.windows[0].minimized = true;
  const std::vector<std::string> list{"1Password", "Keychain Access"};
  const Case cases[] = {
      {"nothing private on screen",
       {app(701, "TextEdit", {plain_window(21, {100, 80, 800, 600})}, true)},
       list,
       true},
      {"a Never Show app's window",
       {app(701, "TextEdit", {plain_window(21, {100, 80, 800, 600})}, true),
        app(702, "1Password", {plain_window(22, {200, 200, 400, 300})})},
       list,
       false},
      {"the name in another letter case",
       {app(702, "keychain access", {plain_window(22, {200, 200, 400, 300})})},
       list,
       false},
      {"a window off screen", {off_screen}, list, true},
      {"a minimised window", {minimised}, list, true},
      {"a window on another display",
       {app(702, "1Password", {plain_window(22, {1600, 100, 400, 300})})},
       list,
       true},
      {"a window reaching into the capture from beside it",
       {app(702, "1Password", {plain_window(22, {1400, 100, 400, 300})})},
       list,
       false},
      {"an empty list",
       {app(702, "1Password", {plain_window(22, {200, 200, 400, 300})})},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use(desk(c.apps));
    const auto capture = main_display_capture();
    auto veiled = look::veil_never_show(capture, c.never_show);
    ASSERT_EQ(veiled.has_value(), c.shown);
    if (!c.shown) {
      EXPECT_EQ(veiled.error().status, 503);
      continue;
    }
    EXPECT_EQ(veiled->data_url, capture.screenshot.data_url);
    EXPECT_EQ(veiled->width, 1440u);
    EXPECT_EQ(veiled->height, 900u);
    EXPECT_EQ(veiled->geometry, capture.geometry);
    EXPECT_FALSE(veiled->note);
  }
}

TEST_F(NeverShowVeil, RefusesWhenTheWindowListCannotBeRead) {
  uninstall();  // the unavailable platform gives no window list
  auto veiled = look::veil_never_show(main_display_capture(), {"1Password"});
  ASSERT_FALSE(veiled);
  EXPECT_EQ(veiled.error().status, 503);
}

}  // namespace
