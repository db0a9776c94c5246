// Lesson checks: the words of a lesson, the choice of the element it names, the title match, the
// fingerprints, and the probe of a simulated front window through the route.

#include "your_turn/probe.hpp"

#include <gtest/gtest.h>

#include "models/siphash.hpp"

#include "models/json.hpp"
#include "support/desktop_scenes.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"
#include "your_turn/routes.hpp"

namespace {

using your_turn::Element;
using your_turn::State;

TEST(SipHash, MatchesTheReferenceVectors) {
  // The reference key 00..0f; with two and four rounds the published values, with one and three
  // the same code path.
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen.push_back(static_cast<char>(i));
  EXPECT_EQ(models::siphash(k0, k1, "", 2, 4), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(models::siphash(k0, k1, fifteen, 2, 4), 0xa129ca6149be45e5ULL);
  EXPECT_NE(models::siphash(k0, k1, fifteen, 1, 3), models::siphash(k0, k1, fifteen, 2, 4));
}

TEST(Digest, IsSixteenHexDigitsStableWithinOneRecord) {
  your_turn::Lessons a, b;
  const std::string first = a.digest({501, 7});
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.digest({501, 7}), first);
  EXPECT_NE(a.digest({501, 7, 0, 0}), first);
  EXPECT_NE(b.digest({501, 7}), first);  // other keys, as after a restart
}

TEST(Words, DropStopWordsAndKeepOrder) {
  EXPECT_EQ(your_turn::words("Click the Save button"), (std::vector<std::string>{"save"}));
  EXPECT_EQ(your_turn::words("Größe, GRÖSSE & 2x"),
            (std::vector<std::string>{"größe", "grösse", "2x"}));
  EXPECT_TRUE(your_turn::words("click the button").empty());
}

Element el(std::string role, std::string label, double w = 80, double h = 24,
           State state = State::none) {
  Element e;
  e.role = std::move(role);
  e.label = std::move(label);
  e.width = w;
  e.height = h;
  e.state = state;
  return e;
}

TEST(Find, PrefersTheExactControlAndHoldsItsLimits) {
  const std::vector<Element> elements = {el("AXStaticText", "Save as"), el("AXButton", "Save"),
                                         el("AXButton", "Save", 901), el("AXGroup", "Save"),
                                         el("AXButton", "Save")};
  EXPECT_EQ(your_turn::find(elements, "Click the Save button", std::nullopt), 1u);
  EXPECT_EQ(your_turn::find(elements, "click the button", std::nullopt), std::nullopt);
  EXPECT_EQ(your_turn::find({el("AXButton", "", 1)}, "save", std::nullopt), std::nullopt);
  EXPECT_EQ(
      your_turn::find({el("AXButton", "Open recent files")}, "recent files now ok", std::nullopt),
      0u);
  EXPECT_EQ(your_turn::find({el("AXButton", "Open recent")}, "recent files now", std::nullopt),
            std::nullopt);
  Element helped = el("AXButton", "");
  helped.help = "Export the report";
  EXPECT_EQ(your_turn::find({helped}, "export report", std::nullopt), 0u);
  const std::vector<std::string_view> toggles = {"AXCheckBox"};
  EXPECT_EQ(your_turn::find({el("AXButton", "Wrap"), el("AXCheckBox", "Wrap")}, "wrap", toggles),
            1u);
}

TEST(Answer, ReportsTargetTitleAndToggle) {
  const std::vector<Element> elements = {el("AXCheckBox", "Wrap lines", 80, 24, State::on),
                                         el("AXCheckBox", "Mixed", 80, 24, State::none),
                                         el("AXMenuItem", "Ruler", 80, 24, State::off),
                                         el("AXButton", "Wrap lines")};
  auto on = your_turn::answer({"", "Settings", "wrap lines"}, elements, "System Settings");
  EXPECT_EQ(on.toggle, true);
  EXPECT_EQ(on.title_matches, true);
  EXPECT_FALSE(on.target);
  EXPECT_EQ(your_turn::answer({"", "", "ruler"}, elements, "").toggle, false);
  EXPECT_EQ(your_turn::answer({"", "", "mixed"}, elements, "").toggle, std::nullopt);
  EXPECT_FALSE(your_turn::title_matches("Setting", "Settings"));
  EXPECT_TRUE(your_turn::title_matches("Settings – Wi-Fi", "settings"));
  EXPECT_FALSE(your_turn::title_matches("", "Settings"));
  EXPECT_FALSE(your_turn::title_matches("The menu", "the menu"));
}

using namespace desktop_testing;

Scene lesson_scene() {
  Node save = pressable(titled(node("save", "AXButton", {120, 100, 80, 24}), "Save"));
  Node wrap = titled(node("wrap", "AXCheckBox", {120, 140, 80, 24}), "Wrap lines");
  wrap.value = platform::ax::Value(int64_t{1});
  Node body = editable(node("body", "AXTextArea", {120, 200, 600, 300}), "text");
  body.focused = true;
  Node item = titled(node("ruler", "AXMenuItem", {10, 40, 120, 20}), "Show Ruler");
  item.attributes = {{"AXMenuItemMarkChar", platform::ax::Value("✓")}};
  Node bar = node("bar", "AXMenuBar", {0, 0, 1440, 24},
                  {titled(node("view", "AXMenuBarItem", {10, 0, 40, 24},
                               {node("view-menu", "AXMenu", {10, 24, 200, 100}, {item})}),
                          "View")});
  Window doc = window(
      11, {100, 80, 800, 600},
      titled(node("w1", "AXWindow", {100, 80, 800, 600}, {save, wrap, body}), "Report – Draft"));
  doc.title = "Report – Draft";
  doc.document = "file:///Users/ann/Report.txt";
  Window menubar = window(30, {0, 0, 1440, 24}, bar);
  menubar.layer = 24;
  return desk({desktop_testing::app(501, "Editor", {doc, menubar}, true)});
}

class ProbeRoute : public testing_support::SimulatedMacTest {
 protected:
  models::json::Value probe(const std::string& body) {
    auto reply = harness.post("/your-turn/probe", body);
    status = reply.status;
    return *models::json::parse(reply.body);
  }
  std::shared_ptr<your_turn::Lessons> lessons = std::make_shared<your_turn::Lessons>();
  testing_support::RouteHarness harness{{.lessons = lessons}, {your_turn::probe_route()}};
  uint16_t status = 0;
};

TEST_F(ProbeRoute, ReadsTheFrontWindowOfTheAppInUse) {
  use(lesson_scene());
  auto plain = probe("{}");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(plain["trusted"], true);
  EXPECT_EQ(plain["available"], true);
  EXPECT_EQ(plain["focusedRole"], "AXTextArea");
  EXPECT_FALSE(plain.contains("target"));
  EXPECT_FALSE(plain.contains("titleMatches"));

  auto asked = probe(R"({"target":"Click the Save button","title":"draft","toggle":"show ruler"})");
  EXPECT_EQ(models::json::dump(asked["target"]),
            R"({"x":120.0,"y":100.0,"width":80.0,"height":24.0,"role":"AXButton"})");
  EXPECT_EQ(asked["titleMatches"], true);
  EXPECT_EQ(asked["toggle"], true);
  EXPECT_EQ(probe(R"({"toggle":"wrap lines"})")["toggle"], true);
  EXPECT_EQ(asked["window"], plain["window"]);
  EXPECT_EQ(asked["page"], plain["page"]);

  // A new title keeps the window's fingerprint and changes the page's.
  Scene renamed = lesson_scene();
  renamed.apps[0].windows[0].root->title = "Report – Final";
  use(renamed);
  auto after = probe("{}");
  EXPECT_EQ(after["window"], plain["window"]);
  EXPECT_NE(after["page"], plain["page"]);
}

TEST_F(ProbeRoute, SwitchesAWebAreaOnOncePerApp) {
  Scene s = lesson_scene();
  Node link = titled(node("more", "AXLink", {130, 520, 80, 20}), "Read more");
  s.apps[0].windows[0].root->children.push_back(
      node("web", "AXWebArea", {120, 510, 600, 60}, {link}));
  auto& mac = use(s);
  auto switched_on = [&] { return testing_support::logged(mac, "AXManualAccessibility"); };
  EXPECT_EQ(probe(R"({"target":"read more"})")["target"]["role"], "AXLink");
  EXPECT_EQ(switched_on(), 1u);
  probe(R"({"target":"read more"})");
  probe("{}");
  EXPECT_EQ(switched_on(), 1u);
}

TEST_F(ProbeRoute, AnswersWhatCannotBeReadAndRefusesBadChecks) {
  Scene untrusted = lesson_scene();
  untrusted.permissions.accessibility = false;
  use(untrusted);
  EXPECT_EQ(models::json::dump(probe("{}")), R"({"trusted":false,"available":false})");

  Scene own = lesson_scene();
  own.runtime_ppid = 501;
  use(own);
  EXPECT_EQ(models::json::dump(probe("{}")), R"({"trusted":true,"available":false})");

  use(lesson_scene());
  EXPECT_EQ(probe(R"({"target":")" + std::string(160, 't') + "\"}")["available"], true);
  EXPECT_EQ(probe(R"({"target":")" + std::string(161, 't') + "\"}")["error"],
            "Invalid lesson check.");
  EXPECT_EQ(probe(R"({"title":"a\tb"})")["error"], "Invalid lesson check.");
  probe(R"({"other":1})");
  EXPECT_EQ(status, 422);
}

}  // namespace
