/*
 * Checks how the watch notices that the user has taken over the Mac. The first half passes single
 * events to takeover_reason, which names the kind of input or answers none; movement is judged by
 * its distance from a start point shared across the process. The second half runs a real watch
 * over a simulated scene and collects what its callback reports. There the first sign of the user
 * is reported once, the runtime's own click is ignored, and nothing arrives after the handle is
 * released.
 */
#include "desktop/user_input_watch.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "desktop/actions.hpp"
#include "support/desktop_platform.hpp"
#include "support/desktop_scenes.hpp"

namespace {

using namespace std::chrono_literals;
using desktop::platform::takeover_reason;
using desktop_testing::user_input;
using platform::Point;
using platform::sim::InputKind;
namespace ev = platform::events;

ev::Event event(ev::EventType type) {
  ev::Event e;
  e.type = type;
  return e;
}

// start is the point that movement is measured from, and an empty reason means the event is no
// takeover.
struct ReasonCase {
  const char* name;
  ev::Event event;
  std::optional<Point> start;
  std::optional<std::string_view> reason;
};

// Builds a pointer event at a place; the distance to the start point is what decides its reason.
ev::Event moved_to(ev::EventType type, double x, double y) {
  ev::Event e = event(type);
  e.location = {x, y};
  return e;
}

ev::Event key(int64_t code) {
  ev::Event e = event(ev::EventType::key_down);
  e.key_code = code;
  return e;
}

// Modifier keys arrive as a change of flags rather than as a key press, so they need their own
// event.
ev::Event flags(uint64_t f) {
  ev::Event e = event(ev::EventType::flags_changed);
  e.flags = f;
  return e;
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, ComeFromTheEventsKind) {
  // Set for every case, also to empty, because the start point outlives a test and would otherwise
  // leak from one case into the next.
  desktop::platform::set_watch_start_point(GetParam().start);
  EXPECT_EQ(takeover_reason(GetParam().event), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reasons,
    ::testing::Values(ReasonCase{"left_down", event(ev::EventType::left_mouse_down), {}, "click"},
                      ReasonCase{"right_down", event(ev::EventType::right_mouse_down), {}, "click"},
                      ReasonCase{"other_down", event(ev::EventType::other_mouse_down), {}, "click"},
                      ReasonCase{"mouse_up", event(ev::EventType::left_mouse_up), {}, std::nullopt},
                      ReasonCase{"move_8", moved_to(ev::EventType::mouse_moved, 108, 100),
                                 Point{100, 100}, std::nullopt},
                      ReasonCase{"move_8_1", moved_to(ev::EventType::mouse_moved, 108.1, 100),
                                 Point{100, 100}, "mouse"},
                      ReasonCase{"drag_far", moved_to(ev::EventType::right_mouse_dragged, 100, 50),
                                 Point{100, 100}, "mouse"},
                      ReasonCase{"escape", key(53), {}, "escape"},
                      ReasonCase{"letter", key(0), {}, "keyboard"},
                      ReasonCase{"shift", flags(ev::flag::shift), {}, "keyboard"},
                      ReasonCase{"caps_lock", flags(ev::flag::alpha_shift), {}, "keyboard"},
                      ReasonCase{"released", flags(0x100), {}, std::nullopt},
                      ReasonCase{"scroll", event(ev::EventType::scroll_wheel), {}, "scroll"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first movement becomes the start point at (500,500). The next is 5 points away and ignored,
// and 520 is 20 points away and reported.
TEST(WatchStartPoint, AMovementWithoutAStartPointOnlySetsIt) {
  desktop::platform::set_watch_start_point(std::nullopt);
  EXPECT_EQ(takeover_reason(moved_to(ev::EventType::mouse_moved, 500, 500)), std::nullopt);
  EXPECT_EQ(desktop::platform::watch_start_point(), (Point{500, 500}));
  EXPECT_EQ(takeover_reason(moved_to(ev::EventType::mouse_moved, 505, 500)), std::nullopt);
  EXPECT_EQ(takeover_reason(moved_to(ev::EventType::mouse_moved, 520, 500)), "mouse");
  // Later movements do not shift the start point, so a slow drift still adds up to a takeover.
  EXPECT_EQ(desktop::platform::watch_start_point(), (Point{500, 500}));
}

// Counts the scene's scripted input from the Mac's log, which tells a test that the input has
// happened even when the watch reports nothing.
size_t user_inputs(const platform::sim::SimulatedMac& mac) {
  size_t n = 0;
  for (const auto& line : mac.log_lines())
    if (line.find("\"op\":\"user-input\"") != std::string::npos) ++n;
  return n;
}

// Collects reported reasons. The mutex is there because the watch calls back from its own thread
// while the test reads.
class Reported {
 public:
  desktop::UserInputCallback callback() {
    // The callback holds a plain pointer to this object, so the object must outlive the watch. The
    // tests declare it before the handle, which is therefore destroyed first.
    return std::make_shared<std::function<void(const std::string&)>>(
        [this](const std::string& reason) {
          std::lock_guard lock(mu_);
          reasons_.push_back(reason);
        });
  }
  std::vector<std::string> reasons() {
    // Returns a copy made under the lock, so the caller can compare it while reports may still
    // come in.
    std::lock_guard lock(mu_);
    return reasons_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> reasons_;
};

class Watch : public desktop_testing::SimPlatform {};

// All of the scripted input has to reach the Mac, yet only the click, which comes first, may be
// reported.
TEST_F(Watch, ReportsOnlyTheFirstSignOfTheUser) {
  auto scene = desktop_testing::editor_scene();
  scene.user_input = {user_input(100, InputKind::click, {300, 300}),
                      user_input(150, InputKind::key, {}), user_input(200, InputKind::scroll, {})};
  auto& mac = use(scene);
  Reported reported;
  auto handle = desktop::platform::watch_user_input(reported.callback());
  ASSERT_TRUE(handle);
  // A click is a down and an up, a key too, and one scroll.
  ASSERT_TRUE(desktop_testing::eventually([&] { return user_inputs(mac) == 5; }));
  // Gives a wrong second report time to arrive before the list is compared.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(reported.reasons(), std::vector<std::string>{"click"});
}

TEST_F(Watch, IgnoresTheRuntimesOwnClickAndItsPointerJump) {
  auto& mac = use(desktop_testing::editor_scene());
  (void)mac;
  Reported reported;
  auto handle = desktop::platform::watch_user_input(reported.callback());
  ASSERT_TRUE(handle);
  // Starting the watch takes the scene's pointer as the start point.
  EXPECT_EQ(desktop::platform::watch_start_point(), (Point{700, 400}));
  auto task = std::make_shared<agents::Cancellation>();
  desktop::NativeDesktop desk;
  // One pixel per point from origin zero, so the click lands on the screen at (850,100).
  desktop::Geometry g{0, 0, 1440, 900, 1440, 900};
  ASSERT_TRUE(desk.perform(
      desktop::DesktopAction{desktop::DesktopAction::Click{850, 100, desktop::MouseButton::left}},
      g, task));
  // A movement the system reports at the click's target is measured from there.
  ev::Event arrived = moved_to(ev::EventType::mouse_moved, 851, 100);
  platform::current()->events().post(ev::TapLocation::hid, arrived);
  // The posted movement is 1 point from the click's target but about 336 from the old start at
  // (700,400). Silence therefore shows that the click moved the start point along.
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(reported.reasons().empty());
  // An event without the runtime's tag is the user's.
  platform::current()->events().post(ev::TapLocation::hid, key(53));
  ASSERT_TRUE(desktop_testing::eventually([&] { return !reported.reasons().empty(); }));
  // Comparing the whole list also shows that neither the click nor the movement was reported late.
  EXPECT_EQ(reported.reasons(), std::vector<std::string>{"escape"});
}

TEST_F(Watch, StopsWhenTheHandleIsReleased) {
  auto scene = desktop_testing::editor_scene();
  // Late enough that the handle is released before the scroll happens.
  scene.user_input = {user_input(300, InputKind::scroll, {})};
  auto& mac = use(scene);
  Reported reported;
  auto handle = desktop::platform::watch_user_input(reported.callback());
  ASSERT_TRUE(handle);
  // Releasing waits for the watch thread to end: nothing of the watch runs after this.
  handle.reset();
  // Waits for the scroll itself, since an empty list would prove nothing if no input had come.
  ASSERT_TRUE(desktop_testing::eventually([&] { return user_inputs(mac) == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(reported.reasons().empty());
}

// The refusal has to be immediate: an empty handle within 100 ms, with no waiting for a
// permission.
TEST_F(Watch, WithoutAccessibilityThereIsNoWatch) {
  auto scene = desktop_testing::editor_scene();
  scene.permissions.accessibility = false;
  use(scene);
  Reported reported;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop::platform::watch_user_input(reported.callback()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
}

// Without a readable pointer the first movement sets the start point at (200,200). The second is 4
// points away and ignored, and the third is 20 away and reported.
TEST_F(Watch, AnUnreadablePointerLeavesNoStartPoint) {
  auto scene = desktop_testing::editor_scene();
  scene.pointer = std::nullopt;
  scene.user_input = {user_input(50, InputKind::mouse_move, {200, 200}),
                      user_input(100, InputKind::mouse_move, {204, 200}),
                      user_input(150, InputKind::mouse_move, {220, 200})};
  use(scene);
  Reported reported;
  // A stale point from an earlier watch. If starting the watch did not clear it, the first
  // movement would already count as a takeover and the start point would stay at (1,1).
  desktop::platform::set_watch_start_point(Point{1, 1});
  auto handle = desktop::platform::watch_user_input(reported.callback());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(desktop_testing::eventually([&] { return !reported.reasons().empty(); }));
  EXPECT_EQ(reported.reasons(), std::vector<std::string>{"mouse"});
  EXPECT_EQ(desktop::platform::watch_start_point(), (Point{200, 200}));
}

}  // namespace
