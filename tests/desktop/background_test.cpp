/*
 * Presses controls and replaces field text through the accessibility tree, without moving the
 * pointer or posting input. A point is turned into the chain of elements from the innermost one up
 * to its app, and the target is picked by walking up that chain. The tests check the choice of
 * target, the sentence returned to the caller, and the refusals, each against a scene of nested
 * nodes. The simulator's log and field values show whether anything was really changed.
 */
#include "desktop/background.hpp"

#include <gtest/gtest.h>

#include "models/json.hpp"
#include "support/desktop_platform.hpp"
#include "support/desktop_scenes.hpp"

namespace {

using desktop::BackgroundAction;
using desktop_testing::desk;
using desktop_testing::editable;
using desktop_testing::node;
using desktop_testing::titled;
using platform::sim::Node;

// Screenshot pixels are screen points in these tests.
const desktop::Geometry kGeometry{0, 0, 1440, 900, 1440, 900};

class Background : public desktop_testing::SimPlatform {
 protected:
  // The tests here never cancel or yield it, so refusals come from the target and not from the
  // task.
  std::shared_ptr<agents::Cancellation> task = std::make_shared<agents::Cancellation>();
  desktop::NativeDesktop native;

  models::Result<std::string> press(double x, double y) {
    return native.perform_background(BackgroundAction{BackgroundAction::Press{x, y}}, kGeometry,
                                     task);
  }
  models::Result<std::string> set_text(double x, double y, std::string text) {
    return native.perform_background(
        BackgroundAction{BackgroundAction::SetText{x, y, std::move(text)}}, kGeometry, task);
  }
};

// Searches the raw text instead of parsing it, so it relies on the log being written without
// spaces after the colons. The closing quote keeps an operation from matching a longer name that
// starts the same way.
size_t count_ops(const platform::sim::SimulatedMac& mac, std::string_view op) {
  size_t n = 0;
  for (const auto& line : mac.log_lines())
    if (line.find("\"op\":\"" + std::string(op) + "\"") != std::string::npos) ++n;
  return n;
}

TEST_F(Background, APressOnAButtonsTextPressesTheButton) {
  auto& mac = use(desktop_testing::editor_scene());
  // The point is on the button's text, which can't be pressed itself, so the press goes to the
  // element around it. The sentence names that button, not the text.
  EXPECT_EQ(press(850, 100), "Pressed the button \"Send\" without moving your pointer.");
  bool pressed_send = false;
  for (const auto& line : mac.log_lines())
    if (line.find("\"op\":\"press\",\"element\":\"send\"") != std::string::npos)
      pressed_send = true;
  EXPECT_TRUE(pressed_send);
  // The pointer stayed where it was, and nothing was posted.
  EXPECT_EQ(native.pointer(), (platform::Point{700, 400}));
  EXPECT_EQ(count_ops(mac, "key") + count_ops(mac, "click"), 0u);

  // An element without a press action is refused with advice to use the foreground tool, and no
  // click is made in its place.
  auto text_area = press(300, 300);
  ASSERT_FALSE(text_area);
  EXPECT_EQ(text_area.error(),
            models::AppError::bad_request("The text entry area there cannot be pressed in the "
                                          "background. Use desktop_click instead."));
}

TEST_F(Background, SetTextReplacesAFieldsValue) {
  auto& mac = use(desktop_testing::editor_scene());
  // The new text takes the place of the old value, where typing would have added to it.
  EXPECT_EQ(set_text(300, 300, "Hello there."),
            "Replaced the text of the text entry area without moving your pointer or switching "
            "apps.");
  EXPECT_EQ(mac.value_of("body"), "Hello there.");
  // An empty text is a real request: it clears the field and reports the same success.
  EXPECT_EQ(set_text(450, 680, ""),
            "Replaced the text of the search text field without moving your pointer or switching "
            "apps.");
  EXPECT_EQ(mac.value_of("search"), "");
}

TEST_F(Background, APasswordFieldIsRefused) {
  auto& mac = use(desktop_testing::editor_scene());
  auto refused = set_text(150, 680, "hunter2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), models::AppError::forbidden(
                                 "That is a password field. Only the user types into password "
                                 "fields."));
  EXPECT_EQ(mac.value_of("pw"), "");
  // The refusal has to come before any attempt to write, so the log is checked as well as the
  // value.
  EXPECT_EQ(count_ops(mac, "set"), 0u);
}

TEST_F(Background, OnlyTheFirstThreeElementsAreSearchedForAField) {
  // A label inside two groups inside a text field: the field is the label's third ancestor.
  Node label = node("label", "AXStaticText", {120, 120, 40, 10});
  Node inner = node("inner", "AXGroup", {115, 115, 60, 20}, {label});
  Node outer = node("outer", "AXGroup", {112, 112, 80, 30}, {inner});
  Node field = editable(node("field", "AXTextField", {110, 110, 200, 40}, {outer}), "keep");
  Node near = editable(node("near", "AXTextField", {400, 110, 200, 40},
                            {node("near-label", "AXStaticText", {405, 115, 40, 10})}),
                       "old");
  Node root = node("w", "AXWindow", {100, 100, 600, 400}, {field, near});
  auto& mac = use(desk({desktop_testing::app(
      700, "Forms", {desktop_testing::window(1, {100, 100, 600, 400}, root)}, true)}));
  // The search covers the element and its next two ancestors. From the label that is label, inner
  // and outer, so the field, the fourth in the chain, is not reached and keeps its text.
  auto far = set_text(125, 122, "new");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), models::AppError::bad_request(
                             "The text there is not an editable text field. Click it and use "
                             "desktop_type instead."));
  EXPECT_EQ(mac.value_of("field"), "keep");
  // Here the field is the label's direct parent, the second in the chain, so it is found.
  EXPECT_TRUE(set_text(410, 118, "new"));
  EXPECT_EQ(mac.value_of("near"), "new");
}

TEST_F(Background, PointsOnTheRuntimeOrNothingAreRefused) {
  auto scene = desktop_testing::editor_scene();
  // The desktop app (the runtime's parent) has a panel in front of the note.
  Node panel = titled(node("panel", "AXButton", {200, 200, 100, 50}), "Stop");
  panel.actions = {"AXPress"};
  scene.apps.push_back(desktop_testing::app(
      900, "Ostrel",
      {desktop_testing::window(90, {200, 200, 100, 50},
                               node("pw-root", "AXWindow", {200, 200, 100, 50}, {panel}))},
      true));
  // The panel's app is added as the frontmost one, so the editor has to give up that place.
  scene.apps[0].frontmost = false;
  // The panel belongs to process 900, the runtime's parent, and not to the runtime itself. The
  // point must therefore be refused by comparing with the parent's id as well.
  scene.runtime_pid = 901;
  scene.runtime_ppid = 900;
  use(scene);
  auto own = press(250, 220);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), models::AppError::bad_request(
                             "That point is on Ostrel itself. Pick a control in the app you are "
                             "working in."));
  // Inside the screenshot but on no control, so the refusal comes from the lookup and not from the
  // bounds.
  auto nothing = press(1300, 850);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), models::AppError::bad_request(
                                 "No control was found at that point. Capture again and pick the "
                                 "control itself."));
  // One pixel is one point here, so x = 1440 is the first column outside the 1440-wide screen.
  auto outside = press(1440, 10);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "Click coordinates are outside the most recent screenshot.");
}

TEST_F(Background, TheChainRunsFromTheElementUpToItsApp) {
  use(desktop_testing::editor_scene());
  auto chain = desktop::platform::element_chain({850, 100});
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 4u);  // text, button, window, app
  auto target = desktop::platform::press_target(*chain);
  ASSERT_TRUE(target);
  // Index 0 is the text under the point and index 1 the button, so the first element that can be
  // pressed wins, counted from the inside.
  EXPECT_EQ(*target, (*chain)[1]);
  // Nothing in this chain takes text, so the same point has a press target and no text target.
  EXPECT_FALSE(desktop::platform::text_target(*chain));
}

// A name that is missing and one that is blank are kept apart, because both occur and both must be
// passed over.
struct LabelCase {
  const char* name;
  std::string role;
  std::optional<std::string> title;
  std::optional<std::string> description;
  const char* label;
};

class Labels : public desktop_testing::SimPlatform,
               public ::testing::WithParamInterface<LabelCase> {};

TEST_P(Labels, NameTheControl) {
  const LabelCase& c = GetParam();
  // The node covers x 110 to 160 and y 110 to 130, so the point (120, 115) below hits it and it
  // comes first in the chain.
  Node n = node("n", c.role, {110, 110, 50, 20});
  n.title = c.title;
  n.description = c.description;
  Node root = node("w", "AXWindow", {100, 100, 600, 400}, {n});
  use(desk({desktop_testing::app(700, "Forms",
                                 {desktop_testing::window(1, {100, 100, 600, 400}, root)}, true)}));
  auto chain = desktop::platform::element_chain({120, 115});
  ASSERT_TRUE(chain);
  EXPECT_EQ(desktop::platform::control_label(chain->front()), c.label);
}

// The title is preferred, and a blank one counts as missing, so the description is used next, and
// with neither the role stands alone. A role without a known word is shown as it is, and an empty
// one becomes "control". A title of 70 characters is cut without an ellipsis, while one of 600 is
// not cut but ignored, so the description takes its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, Labels,
    ::testing::Values(
        LabelCase{"titled", "AXButton", "Save", "ignored", "button \"Save\""},
        LabelCase{"blank_title", "AXButton", "   ", "Close window", "button \"Close window\""},
        LabelCase{"no_names", "AXCheckBox", std::nullopt, std::nullopt, "checkbox"},
        LabelCase{"blank_description", "AXCheckBox", std::nullopt, " ", "checkbox"},
        LabelCase{"unknown_role", "AXRuler", std::nullopt, "Ruler", "AXRuler \"Ruler\""},
        LabelCase{"no_role", "", "Thing", std::nullopt, "control \"Thing\""},
        LabelCase{"long_title", "AXButton", std::string(70, 'w'), std::nullopt,
                  "button \"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww\""},
        LabelCase{"oversized_title", "AXButton", std::string(600, 'o'), "Fallback",
                  "button \"Fallback\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
