// The control under a screen point and the door senses, read from a simulated Mac.

#include "oneway/native/target.hpp"

#include <gtest/gtest.h>

#include <string>

#include "oneway/native/native_senses.hpp"
#include "support/desktop_scenes.hpp"
#include "support/eventually.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace desktop_testing;
using oneway::native::element_at;
using platform::sim::InputKind;

class TargetReading : public testing_support::SimulatedMacTest {
 protected:
  // Mail in front with one window; `inner` lies in a button at (820, 90, 60, 24).
  Scene mail(Node button) {
    // The text area ends at x 810 and the button starts at x 820, so no point hits both.
    Node root = node("w1", "AXWindow", {100, 80, 800, 640},
                     {button, editable(node("body", "AXTextArea", {110, 200, 700, 400}), "Hi")});
    return desk({app(501, "Mail", {window(11, {100, 80, 800, 640}, root)}, true)});
  }
};

// The point (830, 100) lies in the label, which spans x 825 to 875 and y 95 to 109, so the reading
// has to climb from the label to the button around it. The name comes from the button's title,
// then its description, then the label's value. Runs of white space become one space, and 90
// letters are cut to 80.
TEST_F(TargetReading, ALabelInsideAButtonChoosesTheButton) {
  struct Case {
    std::string name;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::string label_value;
    std::string expected;
  } cases[] = {
      {"its title", "Send", std::nullopt, "Send it", "Send"},
      {"its description", std::nullopt, "Send now", "Send it", "Send now"},
      {"the label's value", std::nullopt, std::nullopt, "Send it", "Send it"},
      {"one line", "Send\n  to   all", std::nullopt, "", "Send to all"},
      {"80 characters", std::string(90, 's'), std::nullopt, "", std::string(80, 's')},
  };
  for (const auto& c : cases) {
    Node label = node("label", "AXStaticText", {825, 95, 50, 14});
    label.value = platform::ax::Value(c.label_value);
    Node button = pressable(node("send", "AXButton", {820, 90, 60, 24}, {label}));
    button.title = c.title;
    button.description = c.description;
    use(mail(button));
    auto target = element_at(830, 100);
    ASSERT_TRUE(target) << c.name;
    EXPECT_EQ(target->role, "AXButton") << c.name;
    EXPECT_EQ(target->name, c.expected) << c.name;
    EXPECT_EQ(target->app, "Mail") << c.name;
    EXPECT_EQ(target->frame, (platform::Rect{820, 90, 60, 24})) << c.name;
    EXPECT_FALSE(target->own);
  }
}

TEST_F(TargetReading, WithoutAPressableRoleTheHitElementIsChosen) {
  use(mail(pressable(titled(node("send", "AXButton", {820, 90, 60, 24}), "Send"))));
  // This point is inside the text area and far from the button. No pressable element encloses it,
  // so the hit element itself is returned.
  auto target = element_at(300, 300);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->role, "AXTextArea");
  EXPECT_EQ(target->frame, (platform::Rect{110, 200, 700, 400}));
}

TEST_F(TargetReading, AnImplausibleSizeGivesNoFrame) {
  // The button is hit where it lies, but reports a size of its own.
  for (platform::Size size :
       {platform::Size{0, 24}, platform::Size{4000, 24}, platform::Size{60, 4000}}) {
    Node button = pressable(titled(node("send", "AXButton", {820, 90, 60, 24}), "Send"));
    // Overrides only the size that is reported. A width of 0, a width of 4000 and a height of 4000
    // each cost the target its frame, while role and name are still read.
    button.attributes = {{"AXSize", platform::ax::Value(size)}};
    use(mail(button));
    auto target = element_at(830, 100);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->frame, std::nullopt);
    EXPECT_EQ(target->role, "AXButton");
    EXPECT_EQ(target->name, "Send");
  }
}

TEST_F(TargetReading, ThePointOnTheDesktopAppIsOurOwn) {
  Scene scene = mail(pressable(titled(node("send", "AXButton", {820, 90, 60, 24}), "Send")));
  // 501 is the process id of Mail in this scene, so Mail now counts as the desktop app itself. The
  // target then says only that it is our own and gives no role, name, app or frame.
  scene.runtime_ppid = 501;
  use(scene);
  auto target = element_at(830, 100);
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, (oneway::native::Target{std::nullopt, "", "", std::nullopt, true}));
}

TEST_F(TargetReading, NothingWithoutAccessibility) {
  Scene scene = mail(pressable(titled(node("send", "AXButton", {820, 90, 60, 24}), "Send")));
  // The same point finds the button when the permission is there, so the empty result comes from
  // the permission alone.
  scene.permissions.accessibility = false;
  use(scene);
  EXPECT_EQ(element_at(830, 100), std::nullopt);
}

// A path without a bundle gives its last part, "helper-tool", and not the scene's name "helper".
// With bundles inside each other the outermost one counts, so the nested process is named "Outer"
// and not "Inner". Process id 0 has no name.
TEST_F(TargetReading, AProcessOutsideAnAppIsNamedByItsPath) {
  App tool = app(777, "helper", {});
  tool.path = "/usr/local/bin/helper-tool";
  App nested = app(778, "Inner", {});
  nested.path = "/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner";
  use(desk({tool, nested}));
  EXPECT_EQ(oneway::native::app_for_pid(777), "helper-tool");
  EXPECT_EQ(oneway::native::app_for_pid(778), "Outer");
  EXPECT_EQ(oneway::native::app_for_pid(0), std::nullopt);
}

class NativeSensesTest : public testing_support::SimulatedMacTest {};

// Control counts when no other modifier is held with it, so Shift or the Fn flag next to it makes
// the answer false, as does Command by itself.
TEST_F(NativeSensesTest, ControlCountsOnlyAloneAndEscapeByItsKey) {
  namespace flag = platform::events::flag;
  struct Case {
    uint64_t flags;
    bool control_only;
  } cases[] = {
      {flag::control, true},
      {flag::control | flag::alpha_shift, true},  // Caps Lock does not count
      {flag::control | flag::shift, false},
      {flag::control | flag::secondary_fn, false},
      {flag::command, false},
  };
  for (const auto& c : cases) {
    Scene scene = desk({});
    auto flags = user_input(0, InputKind::flags);
    flags.flags = c.flags;
    auto escape = user_input(0, InputKind::key_down);
    escape.key_code = 53;
    // Escape is queued behind the flags. Waiting until it is seen therefore means the flags have
    // arrived too, and control_only() can be checked without a wait of its own.
    scene.user_input = {flags, escape};
    use(scene);
    // Created afresh for each scene, so no flags or key press carry over from the case before.
    oneway::gate::NativeSenses senses;
    ASSERT_TRUE(eventually([&] { return senses.escape(); }));
    EXPECT_EQ(senses.control_only(), c.control_only) << c.flags;
    EXPECT_EQ(senses.pointer(), std::nullopt);  // no desktop held
  }
}

}  // namespace
