/*
 * Checks what the desktop object reports about the Mac: the pointer, the element under a pixel,
 * application names, idle time and a held Escape key. Each test installs a scene and asks the
 * object, which answers from the platform installed at that moment. The element lookup can be
 * replaced through the constructor, which shows the screen point that a pixel was turned into.
 */
#include "desktop/desktop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/desktop_platform.hpp"

namespace {

using platform::Point;
using platform::sim::App;
using platform::sim::InputKind;
using platform::sim::Scene;
using platform::sim::UserInput;

class NativeDesktop : public desktop_testing::SimPlatform {};

TEST_F(NativeDesktop, ThePointerIsWhereTheSceneHasIt) {
  Scene s;
  s.pointer = Point{700.5, 400};
  use(s);
  desktop::NativeDesktop d;
  EXPECT_EQ(d.pointer(), (Point{700.5, 400}));
  // The same desktop object must follow the newly installed scene, so it may not remember the
  // earlier pointer.
  use(Scene{});
  EXPECT_FALSE(d.pointer());
}

TEST_F(NativeDesktop, TargetAtMapsThePixelOrAnswersNone) {
  use(Scene{});
  std::vector<Point> asked;
  // Replaces the element lookup with one that records each point it is asked for; the second
  // member stays empty.
  desktop::NativeDesktop d(desktop::NativeDesktop::Senses{
      [&](double x, double y) -> std::optional<desktop::Target> {
        asked.push_back({x, y});
        return desktop::Target{{}, "AXButton", "Send", "Mail", false};
      },
      {}});
  // Two pixels per point from origin (100,50). Pixel (200.5,100) becomes (100 + 100.25, 50 + 50) =
  // (200.25,100).
  desktop::Geometry g{100, 50, 1000, 500, 2000, 1000};
  EXPECT_FALSE(d.target_at(g, 2000, 10));  // outside the picture: none, not an error
  EXPECT_FALSE(d.target_at(g, -1, 10));
  // Pixels outside the picture have to be turned away before the lookup is asked.
  EXPECT_TRUE(asked.empty());
  auto target = d.target_at(g, 200.5, 100);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->name, "Send");
  EXPECT_EQ(asked, (std::vector<Point>{{200.25, 100}}));
  // The pixel is valid here, but the scene has nothing under it, which also answers none.
  EXPECT_FALSE(desktop::NativeDesktop().target_at(g, 10, 10));
}

struct NameCase {
  const char* path;
  std::optional<std::string> name;
};

class AppNames : public desktop_testing::SimPlatform,
                 public ::testing::WithParamInterface<NameCase> {};

// The scene's own name for the application is a decoy: the result has to come from the path, and
// the lookups by frontmost window and by pid must agree.
TEST_P(AppNames, ComeFromTheExecutablesPath) {
  Scene s;
  s.permissions.accessibility = true;
  App a;
  a.pid = 77;
  a.name = "ignored";
  // Tests the first character, so a case without one leaves the scene's path unset.
  if (*GetParam().path) a.path = GetParam().path;
  a.frontmost = true;
  a.windows = {platform::sim::Window{}};
  a.windows[0].id = 1;
  s.apps = {a};
  use(s);
  EXPECT_EQ(desktop::NativeDesktop().frontmost_app(), GetParam().name);
  EXPECT_EQ(desktop::platform::app_name_for_pid(77), GetParam().name);
}

// The outermost .app folder names the application, so Instruments inside Xcode is "Xcode". Without
// a named .app folder the file name is used. Each invalid UTF-8 byte becomes one replacement
// character, and a name of 61 characters is cut to 60.
INSTANTIATE_TEST_SUITE_P(
    Paths, AppNames,
    ::testing::Values(
        NameCase{"/Applications/Mail.app/Contents/MacOS/Mail", "Mail"},
        NameCase{"/Applications/Xcode.app/Contents/Applications/Instruments.app/Contents/MacOS/I",
                 "Xcode"},
        NameCase{"/usr/local/bin/tool", "tool"}, NameCase{"/x/.app/Contents/MacOS/y", "y"},
        NameCase{"/Applications/\xff\xfeOdd.app/Contents/MacOS/Odd", "\uFFFD\uFFFDOdd"},
        NameCase{
            "/Applications/A123456789B123456789C123456789D123456789E123456789F123456789G.app/x",
            "A123456789B123456789C123456789D123456789E123456789F123456789"},
        NameCase{"", std::nullopt}));

TEST_F(NativeDesktop, InputIdleIsCappedAtADay) {
  Scene s;
  s.idle_seconds = 12.5;
  use(s);
  auto idle = desktop::NativeDesktop().input_idle();
  ASSERT_TRUE(idle);
  EXPECT_GE(idle->count(), 12.5);
  // Idle time goes on growing while the test runs, so the check allows a little over the scene's
  // 12.5.
  EXPECT_LT(idle->count(), 14);
  s.idle_seconds = 200000;
  use(s);
  // 200000 seconds is more than a day and comes back as 24 * 60 * 60 = 86400.
  EXPECT_EQ(desktop::NativeDesktop().input_idle()->count(), 86400);
}

TEST_F(NativeDesktop, EscapeIsHeldWhileTheUserHoldsIt) {
  Scene s;
  UserInput escape;
  escape.kind = InputKind::key_down;
  escape.key_code = 53;
  // The press comes 30 ms after the scene starts, which leaves time to see the key not held first.
  escape.after_ms = 30;
  s.user_input = {escape};
  use(s);
  desktop::NativeDesktop d;
  EXPECT_FALSE(d.escape_held());
  // Polls with a deadline, so a press that never arrives fails the test instead of hanging it. The
  // scene has no key-up, so the key stays held.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!d.escape_held() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(d.escape_held());
  // The press itself counts as input and starts the idle time afresh.
  EXPECT_LT(d.input_idle()->count(), 1);
}

}  // namespace
