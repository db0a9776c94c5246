// Postcard targets: the checks a target from the desktop app passes, the clipping of texts, the
// labels, and the choice of the control in a chain with its place, path and position.

#include "postcard/target.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/json.hpp"

namespace {

using postcard::ChainNode;
using postcard::Frame;
using postcard::Place;
using postcard::Skipped;
using postcard::Target;

// Reading checks the shape of the JSON and leaves the limits to validate_target, so cases with bad
// values must still get through here. A read that fails is reported with its text and gives a
// default Target, which lets the calling test go on.
Target target_of(const std::string& json) {
  auto v = models::json::parse(json);
  EXPECT_TRUE(v) << json;
  auto t = models::json::read<Target>(*v);
  EXPECT_TRUE(t) << json;
  return t ? *t : Target{};
}

TEST(TargetChecks, ApplyTheLimitsOfEveryMember) {
  struct Case {
    const char* name;
    std::string json;
    bool valid;
  };
  auto parts = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"role":"AXGroup"})";
    return "[" + s + "]";
  };
  const Case cases[] = {
      {"defaults", R"({"role":"AXButton"})", true},
      {"AX alone", R"({"role":"AX"})", false},
      {"a digit", R"({"role":"AX1Button"})", false},
      {"41 letters", R"({"role":"AX)" + std::string(41, 'a') + "\"}", false},
      {"40 letters", R"({"role":"AX)" + std::string(40, 'a') + "\"}", true},
      {"an empty subrole", R"({"role":"AXButton","subrole":""})", true},
      {"a bad subrole", R"({"role":"AXButton","subrole":"Menu"})", false},
      {"120 characters", R"({"role":"AXButton","label":")" + std::string(120, 'e') + "\"}", true},
      {"121 characters", R"({"role":"AXButton","label":")" + std::string(121, 'e') + "\"}", false},
      {"a control character", R"({"role":"AXButton","identifier":"a\u0085b"})", false},
      {"four parts", R"({"role":"AXButton","path":)" + parts(4) + "}", true},
      {"a fifth part", R"({"role":"AXButton","path":)" + parts(5) + "}", false},
      {"a path label of 61",
       R"({"role":"AXButton","path":[{"role":"AXGroup","label":")" + std::string(61, 'l') + "\"}]}",
       false},
      {"at on its edges", R"({"role":"AXButton","at":{"x":-1,"y":2,"width":2,"height":0}})", true},
      {"at too far", R"({"role":"AXButton","at":{"x":2.01,"y":0,"width":0,"height":0}})", false},
      {"at of negative width", R"({"role":"AXButton","at":{"x":0,"y":0,"width":-0.1,"height":0}})",
       false},
      {"at as null", R"({"role":"AXButton","at":null})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = postcard::validate_target(target_of(c.json));
    EXPECT_EQ(checked.has_value(), c.valid);
    if (!checked) {
      EXPECT_EQ(checked.error().message, postcard::kUnreadableStep);
    }
  }
  // Written back, every member but an absent `at` is there.
  EXPECT_EQ(
      models::json::dump(models::json::write(target_of(R"({"role":"AXButton","at":null})"))),
      R"({"role":"AXButton","subrole":"","label":"","identifier":"","path":[],"place":"window"})");
  // These fail while being read, before any limit is looked at: an unknown member, one inside a
  // path part, a frame without its height, and a missing role.
  for (std::string bad :
       {R"({"role":"AXButton","extra":1})",
        R"({"role":"AXButton","path":[{"role":"AXGroup","x":1}]})",
        R"({"role":"AXButton","at":{"x":0,"y":0,"width":0}})", R"({"label":"x"})"})
    EXPECT_FALSE(models::json::read<Target>(*models::json::parse(bad))) << bad;
}

// The length limit is 155. A digit may come first but a dot or hyphen may not, and a letter
// outside ASCII is refused even late in the name.
TEST(BundleIds, AreShortDottedAsciiNames) {
  EXPECT_TRUE(postcard::valid_bundle_id("com.apple.TextEdit"));
  EXPECT_TRUE(postcard::valid_bundle_id("9to5.app_x-y"));
  EXPECT_TRUE(postcard::valid_bundle_id(std::string(155, 'a')));
  for (std::string bad : {std::string(""), std::string(".com.x"), std::string("-x"),
                          std::string("com apple"), std::string(156, 'a'), std::string("com.é")})
    EXPECT_FALSE(postcard::valid_bundle_id(bad)) << bad;
}

TEST(Clip, BlanksControlsCollapsesWhiteSpaceAndCuts) {
  EXPECT_EQ(postcard::clip("  Save\n\tas…  ", 120), "Save as…");
  // A hex escape takes in every hex digit that follows, so b has to stand in a literal of its own
  // or it would become part of the escape.
  EXPECT_EQ(postcard::clip("a\x01"
                           "b",
                           120),
            "a b");
  // The limit counts characters: five é are ten bytes in UTF-8, and the cut at 3 leaves six bytes
  // with no letter split.
  EXPECT_EQ(postcard::clip("ééééé", 3), "ééé");
  EXPECT_EQ(postcard::clip("\u2003", 5), "");
}

// The texts are tried in argument order after trimming, and a blank one passes the turn on. The
// role decides whether the last two count: a button ignores them, a static text takes the value
// and a search field the hint.
TEST(OwnLabel, TakesTheFirstTextThatFitsTheRole) {
  using postcard::own_label;
  EXPECT_EQ(own_label("AXButton", " Send ", "desc", {}, {}), "Send");
  EXPECT_EQ(own_label("AXButton", "  ", "desc", {}, {}), "desc");
  EXPECT_EQ(own_label("AXButton", {}, {}, "value", "hint"), "");
  EXPECT_EQ(own_label("AXStaticText", {}, {}, "value", {}), "value");
  EXPECT_EQ(own_label("AXHeading", {}, {}, std::string(121, 'v'), {}), "");
  EXPECT_EQ(own_label("AXSearchField", {}, {}, {}, "Search"), "Search");
}

ChainNode node(std::string role, std::string label = "", std::optional<Frame> frame = {}) {
  ChainNode n;
  n.role = std::move(role);
  n.label = std::move(label);
  n.frame = frame;
  return n;
}

TEST(Pick, SkipsPrivateAndTextAreasAndTakesTheFirstControl) {
  ChainNode secure = node("AXTextField");
  secure.subrole = "AXSecureTextField";
  // Both groups are pressable and 100 high, so the width alone makes the first a pane and the
  // second a control.
  ChainNode big = node("AXGroup", "", Frame{0, 0, 800, 100});
  big.pressable = true;
  ChainNode small = node("AXGroup", "", Frame{0, 0, 100, 100});
  small.pressable = true;
  struct Case {
    const char* name;
    std::vector<ChainNode> chain;
    std::variant<size_t, Skipped> picked;
  };
  // Index 0 is the element itself and higher ones are its parents, going outward. A password field
  // at index 3 stops the pick; at index 4 it no longer counts and the button at 0 is taken.
  const Case cases[] = {
      {"empty", {}, Skipped::nothing},
      {"a password field three levels up",
       {node("AXStaticText"), node("AXGroup"), node("AXGroup"), secure},
       Skipped::secure},
      {"a password field four levels up",
       {node("AXButton"), node("AXGroup"), node("AXGroup"), node("AXGroup"), secure},
       size_t{0}},
      {"a text area two levels up",
       {node("AXStaticText"), node("AXGroup"), node("AXTextArea")},
       Skipped::text},
      {"the button above a static text", {node("AXStaticText"), node("AXButton")}, size_t{1}},
      {"a wide pressable pane", {node("AXStaticText"), big}, Skipped::nothing},
      {"a small pressable group", {node("AXStaticText"), small}, size_t{1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(postcard::pick(c.chain), c.picked);
  }
}

TEST(Identity, DescribesTheControlByWhatStaysStable) {
  ChainNode button = node("AXButton", "Export", Frame{150, 130, 100, 20});
  button.identifier = "_NS:42";
  const std::vector<ChainNode> chain = {button,
                                        node("AXGroup", "Options"),
                                        node("AXGroup"),
                                        node("AXSheet", "Export sheet"),
                                        node("AXWindow", "", Frame{100, 100, 500, 400}),
                                        node("AXApplication", "Editor")};
  auto id = postcard::identity(chain);
  ASSERT_TRUE(std::holds_alternative<postcard::Identity>(id));
  const auto& t = std::get<postcard::Identity>(id).target;
  EXPECT_EQ(t.place, Place::window);
  EXPECT_EQ(t.identifier, "");
  EXPECT_EQ(t.label, "Export");
  // The path runs from the nearest parent outward. The group without a label is passed over, and
  // neither the window nor the application gets a part.
  EXPECT_EQ(t.path,
            (std::vector<postcard::PathPart>{{"AXGroup", "Options"}, {"AXSheet", "Export sheet"}}));
  ASSERT_TRUE(t.at);
  // The position is a share of the window: (150 - 100) / 500 = 0.1, (130 - 100) / 400 = 0.075, 100
  // / 500 = 0.2 and 20 / 400 = 0.05.
  EXPECT_EQ(*t.at, (Frame{0.1, 0.075, 0.2, 0.05}));
  EXPECT_EQ(std::get<postcard::Identity>(id).frame, (Frame{150, 130, 100, 20}));

  ChainNode short_id = button;
  short_id.identifier = "_NS";
  EXPECT_EQ(std::get<postcard::Identity>(
                postcard::identity({short_id, node("AXWindow", "", Frame{0, 0, 19, 400})}))
                .target.identifier,
            "_NS");
  // Against a window 19 wide, x would come to 150 / 19, about 7.9, past the 2 that the checks
  // accept. The identity is still given, but without a position.
  EXPECT_FALSE(std::get<postcard::Identity>(
                   postcard::identity({short_id, node("AXWindow", "", Frame{0, 0, 19, 400})}))
                   .target.at);

  // A menu item belongs to the menu even with a menu bar item further out, and its role is enough
  // when no parent is a menu. A button with neither window nor menu above it falls to other.
  EXPECT_EQ(postcard::place(node("AXMenuItem"), {node("AXMenu"), node("AXMenuBarItem")}),
            Place::menu);
  EXPECT_EQ(postcard::place(node("AXMenuBarItem"), {node("AXMenuBar")}), Place::menubar);
  EXPECT_EQ(postcard::place(node("AXButton"), {node("AXGroup")}), Place::other);
  EXPECT_EQ(postcard::place(node("AXMenuItem"), {node("AXGroup")}), Place::menu);
}

}  // namespace
