#include "focused_app/focused_app.hpp"

#include <gtest/gtest.h>

#include "desktop/desktop.hpp"
#include "support/desktop_platform.hpp"

namespace {

using platform::Rect;
using platform::sim::App;
using platform::sim::Scene;
using platform::sim::Window;

App app(int32_t pid, std::string name, std::vector<int32_t> layers, bool frontmost = false) {
  App a;
  a.pid = pid;
  a.name = name;
  a.path = "/Applications/" + name + ".app/Contents/MacOS/" + name;
  a.frontmost = frontmost;
  for (size_t i = 0; i < layers.size(); ++i) {
    Window w;
    w.id = pid * 10 + static_cast<int64_t>(i);
    w.bounds = Rect{0, 0, 400, 300};
    w.layer = layers[i];
    a.windows.push_back(w);
  }
  return a;
}

// The runtime (900) started by the desktop app (899), which is focused and in front.
Scene desktop_app_in_front() {
  Scene s;
  s.permissions.accessibility = true;
  s.runtime_pid = 900;
  s.runtime_ppid = 899;
  s.apps = {app(899, "Tarvik", {0}, true), app(501, "TextEdit", {0})};
  s.apps[0].windows[0].root = platform::sim::Node{};
  s.apps[0].windows[0].root->focused = true;
  return s;
}

class FocusedApp : public desktop_testing::SimPlatform {};

TEST_F(FocusedApp, TheDesktopAppInFrontIsPassedOverForTheWindowBehindIt) {
  use(desktop_app_in_front());
  EXPECT_EQ(focused_app::native::focused_pid(0.15f), 899);
  EXPECT_EQ(focused_app::native::frontmost_pid(0.15f), 899);
  EXPECT_EQ(focused_app::current_pid(), 501);
  // The desktop interface names the app in front, whoever it is.
  EXPECT_EQ(desktop::NativeDesktop().frontmost_app(), "Tarvik");
}

TEST_F(FocusedApp, FloatingPanelsCountAndMenuLayersDoNot) {
  Scene s = desktop_app_in_front();
  s.apps.push_back(app(710, "MenuThing", {25}));
  use(s);
  EXPECT_EQ(focused_app::current_pid(), 501);
  s.apps.push_back(app(700, "Palette", {3}));
  use(s);
  EXPECT_EQ(focused_app::current_pid(), 700);
}

TEST_F(FocusedApp, WithoutAccessibilityOnlyTheWindowListAnswers) {
  Scene s = desktop_app_in_front();
  s.permissions.accessibility = false;
  use(s);
  EXPECT_FALSE(focused_app::native::focused_pid(0.15f));
  EXPECT_FALSE(focused_app::native::frontmost_pid(0.15f));
  EXPECT_EQ(focused_app::current_pid(), 501);
}

// `others` apps own ordinary windows (the first of them three); the frontmost app owns only a
// floating panel, so it is asked after every ordinary owner.
Scene many_owners(int others) {
  Scene s;
  s.permissions.accessibility = true;
  for (int i = 0; i < others; ++i)
    s.apps.push_back(
        app(1000 + i, "App" + std::to_string(i), i == 0 ? std::vector{0, 0, 0} : std::vector{0}));
  s.apps.push_back(app(600, "Panel", {3}, true));
  return s;
}

TEST_F(FocusedApp, OnlyTheFirstThirtyTwoDistinctOwnersAreAsked) {
  use(many_owners(31));  // the panel's owner is candidate 32: several windows count once
  EXPECT_EQ(focused_app::native::frontmost_pid(0.05f), 600);
  use(many_owners(32));  // now it is candidate 33
  EXPECT_FALSE(focused_app::native::frontmost_pid(0.05f));
}

TEST_F(FocusedApp, AHungAppIsNotFrontmost) {
  Scene s = desktop_app_in_front();
  s.apps[0].hung = true;
  use(s);
  EXPECT_FALSE(focused_app::native::is_frontmost(899, 0.05f));
  EXPECT_FALSE(focused_app::native::frontmost_pid(0.05f));
}

TEST(WindowPids, KeepOrderAndDefaultTheLayer) {
  std::vector<platform::WindowInfo> list(4);
  list[0].owner_pid = 5;
  list[0].bounds = Rect{};
  list[0].layer = 3;
  list[1].owner_pid = 6;    // no bounds: left out
  list[2].bounds = Rect{};  // no owner: left out
  list[3].owner_pid = 7;
  list[3].bounds = Rect{};
  EXPECT_EQ(focused_app::window_pids(list),
            (std::vector<std::pair<int32_t, int32_t>>{{5, 3}, {7, 0}}));
}

}  // namespace
