/*
 * Checks how a target phrase and a rough point are turned into one on-screen control, and what the
 * report says about the choice. The first tests call the pure steps directly: cutting words,
 * laying out probe points and choosing among candidates. The later ones hand a simulated desktop
 * to use() and then call snap_point, so the scene must be in place before the lookup. There a
 * search by name through the window comes first; when it finds no single match, or the phrase has
 * no words left, probes around the point decide.
 */
#include "desktop/snap/snap.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/snap/candidates.hpp"
#include "models/json.hpp"
#include "support/desktop_platform.hpp"
#include "support/desktop_scenes.hpp"

namespace {

using desktop::snap::Candidate;
using desktop::snap::Rect;
using desktop_testing::app;
using desktop_testing::desk;
using desktop_testing::node;
using desktop_testing::titled;
using desktop_testing::window;
using platform::sim::Node;
using platform::sim::Scene;

TEST(SnapWords, CutLowerAndDropStopWords) {
  using desktop::snap::words;
  EXPECT_EQ(words("Click the Save-As button"), (std::vector<std::string>{"save", "as"}));
  EXPECT_EQ(words("  \u00c9T\u00c9 2024!! \u216b"),
            (std::vector<std::string>{"\u00e9t\u00e9", "2024", "\u217b"}));
  EXPECT_EQ(words("Stra\u00dfe"), (std::vector<std::string>{"stra\u00dfe"}));
  EXPECT_EQ(words("send send"), (std::vector<std::string>{"send", "send"}));
  EXPECT_TRUE(words("click the button on the top left corner").empty());
  // Two phrases with no words left do not count as the same; otherwise a target of stop words
  // alone would match any label without words.
  EXPECT_FALSE(desktop::snap::same_words("the", "the"));
  EXPECT_FALSE(desktop::snap::same_words("", ""));
  EXPECT_TRUE(desktop::snap::same_words("the Save button", "save"));
  EXPECT_FALSE(desktop::snap::same_words("save", "save as"));
  // The share is the part of the target's words that the label has: save is found and file is not,
  // so 1 of 2. A repeated word counts each time, and an empty target gives 0.
  EXPECT_DOUBLE_EQ(desktop::snap::word_share({"save", "file"}, "Save changes"), 0.5);
  EXPECT_DOUBLE_EQ(desktop::snap::word_share({"save", "save"}, "save"), 1.0);
  EXPECT_DOUBLE_EQ(desktop::snap::word_share({}, "save"), 0.0);
}

TEST(SnapProbes, CircleOutwardsFromThePoint) {
  auto p = desktop::snap::probes(100, 200);
  // 41 is the point itself plus 40 probes. Going round in steps of 45 degrees with y growing
  // downwards, index 1 is right, 3 below and 7 above, so index 40 closes the last circle.
  ASSERT_EQ(p.size(), 41u);
  EXPECT_EQ(p[0], (platform::Point{100, 200}));
  EXPECT_DOUBLE_EQ(p[1].x, 114);  // right
  EXPECT_DOUBLE_EQ(p[1].y, 200);
  EXPECT_NEAR(p[2].x, 100 + 14 / std::sqrt(2.0), 1e-9);  // lower right
  EXPECT_NEAR(p[2].y, 200 + 14 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(p[3].x, 100, 1e-9);  // below
  EXPECT_NEAR(p[3].y, 214, 1e-9);
  EXPECT_NEAR(p[7].y, 186, 1e-9);                          // above
  EXPECT_NEAR(p[40].x, 100 + 120 / std::sqrt(2.0), 1e-9);  // upper right on the last circle
  EXPECT_NEAR(p[40].y, 200 - 120 / std::sqrt(2.0), 1e-9);
}

TEST(SnapChoose, ScoresNamesNearThePointOverSmallControlsUnderIt) {
  using desktop::snap::choose;
  std::vector<Candidate> far_name = {{"AXButton", "Cancel", {95, 95, 10, 10}},
                                     {"AXButton", "Save", {200, 95, 10, 10}}};
  EXPECT_EQ(choose(far_name, "save", 100, 100), 1u);  // about 1.64 against at most 0.4
  EXPECT_EQ(choose(far_name, "", 100, 100), 0u);
  // The left edge is 141 points from the point, against 100 for the Save button above, so even a
  // full name match is refused.
  std::vector<Candidate> too_far = {{"AXButton", "Save", {241, 95, 10, 10}}};
  EXPECT_FALSE(choose(too_far, "save", 100, 100));
  // Under the point only controls count, the smaller the better, never a container.
  std::vector<Candidate> under = {{"AXGroup", "", {90, 90, 20, 20}},
                                  {"AXWindow", "", {99, 99, 4, 4}},
                                  {"AXButton", "", {0, 0, 720, 260}},
                                  {"AXButton", "", {80, 80, 40, 40}}};
  EXPECT_EQ(choose(under, "click the button", 100, 100), 3u);
  std::vector<Candidate> sizes = {{"AXButton", "", {0, 0, 721, 20}},
                                  {"AXButton", "", {0, 0, 720, 260}},
                                  {"AXButton", "", {0, 0, 3, 3}}};
  // Only the second button holds (100, 100): the first ends at y = 20 and the third at y = 3. A
  // control of 720 by 260 is thus still small enough to be picked.
  EXPECT_EQ(choose(sizes, "", 100, 100), 1u);
  // Ties go to the earlier candidate.
  std::vector<Candidate> ties = {{"AXButton", "", {90, 90, 20, 20}},
                                 {"AXLink", "", {90, 90, 20, 20}}};
  EXPECT_EQ(choose(ties, "", 100, 100), 0u);
}

TEST(SnapChooseNamed, KeepsOneControlOrNone) {
  using desktop::snap::choose_named;
  Rect scope{0, 0, 1000, 800};
  std::vector<Candidate> text_then_button = {{"AXStaticText", "Save", {100, 100, 40, 20}},
                                             {"AXButton", "Save", {98, 98, 44, 24}}};
  // The text lies inside the button and has the same name, so the two count as one match and the
  // control is kept, not its text.
  EXPECT_EQ(choose_named(text_then_button, scope, "save", true), 1u);
  EXPECT_FALSE(choose_named(text_then_button, scope, "save", false));
  std::vector<Candidate> apart = {{"AXButton", "Save", {100, 100, 40, 20}},
                                  {"AXButton", "Save", {300, 100, 40, 20}}};
  // The buttons are 200 points apart, so they are two separate matches, and the answer is none
  // rather than a guess.
  EXPECT_FALSE(choose_named(apart, scope, "save", true));
  std::vector<Candidate> outside = {{"AXButton", "Save", {990, 100, 40, 20}},
                                    {"AXButton", "Save", {100, 100, 40, 20}}};
  // The first button runs from x = 990 to 1030, past the scope's edge at 1000, and its centre is
  // outside too. It is left out, which leaves a single match.
  EXPECT_EQ(choose_named(outside, scope, "save", true), 1u);
  EXPECT_FALSE(choose_named({}, scope, "save", true));
}

class Snap : public desktop_testing::SimPlatform {};

// A dialog with a Save button holding its own text, a Cancel button and a text field.
Node dialog_root() {
  Node save = titled(node("save", "AXButton", {300, 300, 80, 24},
                          {node("save-text", "AXStaticText", {305, 304, 70, 16})}),
                     "Save");
  save.children[0].value = platform::ax::Value("Save");
  Node cancel = titled(node("cancel", "AXButton", {200, 300, 80, 24}), "Cancel");
  Node name = node("name", "AXTextField", {200, 200, 180, 24});
  name.attributes = {{"AXPlaceholderValue", platform::ax::Value("File name")}};
  return node("dialog", "AXWindow", {150, 150, 400, 250}, {save, cancel, name});
}

Scene dialog_scene() {
  return desk({app(501, "TextEdit", {window(11, {150, 150, 400, 250}, dialog_root())}, true)});
}

TEST_F(Snap, TheNamedSearchFindsTheButtonByItsName) {
  use(dialog_scene());
  // (210, 210) lies on the text field, so only the name can lead to Save. The answer is the middle
  // of its rectangle: 300 + 80 / 2 = 340 and 300 + 24 / 2 = 312.
  auto [snapped, report] = desktop::snap::snap_point("click the Save button", 210, 210);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(snapped->role, "AXButton");
  EXPECT_EQ(snapped->label, "Save");
  EXPECT_DOUBLE_EQ(snapped->x, 340);
  EXPECT_DOUBLE_EQ(snapped->y, 312);
  EXPECT_DOUBLE_EQ(snapped->width, 80);
  EXPECT_EQ(report.outcome, "matched");
  EXPECT_EQ(report.named, "matched");
  EXPECT_EQ(report.method, "exact-name");
  EXPECT_EQ(report.scopeRole, "AXWindow");
  EXPECT_EQ(report.scope, (Rect{150, 150, 400, 250}));
  EXPECT_EQ(report.selected, (Rect{300, 300, 80, 24}));
  EXPECT_EQ(report.selectedRole, "AXButton");
  EXPECT_EQ(report.scopePid, 501);
  EXPECT_EQ(report.selectedPid, 501);
  EXPECT_EQ(report.nodes, 5u);       // the window and its four elements
  EXPECT_EQ(report.candidates, 2u);  // the button and its own text
  EXPECT_EQ(report.hiddenMatches, 0u);
  EXPECT_LE(report.elapsedMs, 60'000u);

  auto [by_placeholder, r2] = desktop::snap::snap_point("file name", 500, 380);
  ASSERT_TRUE(by_placeholder);
  EXPECT_EQ(by_placeholder->role, "AXTextField");
  EXPECT_EQ(r2.method, "exact-name");
}

TEST_F(Snap, StopWordsOnlyPickAControlRightUnderThePoint) {
  use(dialog_scene());
  // (240, 310) is inside Cancel, which covers x 200 to 280 and y 300 to 324. With no words to
  // search for, the tree is not walked, hence 0 nodes.
  auto [snapped, report] = desktop::snap::snap_point("click the button", 240, 310);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(snapped->label, "Cancel");
  EXPECT_EQ(report.named, "empty-target");
  EXPECT_EQ(report.method, "under-point");
  EXPECT_EQ(report.nodes, 0u);
  auto [nothing, r2] = desktop::snap::snap_point("", 520, 380);  // only the window is there
  EXPECT_FALSE(nothing);
  EXPECT_EQ(r2.outcome, "no-match");
  EXPECT_EQ(r2.method, "not-started");
  EXPECT_EQ(r2.selected, std::nullopt);
}

TEST_F(Snap, TwoMatchesApartLeaveItToTheProbes) {
  Node root = dialog_root();
  root.children.push_back(titled(node("save2", "AXButton", {450, 360, 80, 24}), "Save"));
  use(desk({app(501, "TextEdit", {window(11, {150, 150, 400, 250}, root)}, true)}));
  // The named search sees two Save buttons and gives up. Of the probes, the one 14 points below
  // lands at (470, 364), inside the second button, whose middle is at x = 450 + 80 / 2 = 490.
  auto [snapped, report] = desktop::snap::snap_point("Save", 470, 350);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(report.named, "ambiguous-or-ineligible");
  EXPECT_EQ(report.method, "local-name");
  EXPECT_DOUBLE_EQ(snapped->x, 490);  // the nearer one
  EXPECT_EQ(report.selectedPid, 501);
}

TEST_F(Snap, AMatchCoveredByAnotherWindowIsHidden) {
  Node cover_root = node("cover", "AXWindow", {280, 280, 150, 60},
                         {node("cover-text", "AXStaticText", {290, 290, 100, 20})});
  use(desk({app(601, "Notes", {window(21, {280, 280, 150, 60}, cover_root)}, true),
            app(501, "TextEdit", {window(11, {150, 150, 400, 250}, dialog_root())})}));
  // (160, 160) is outside the cover, so the dialog is still the one searched. The probes cannot
  // help either: the widest circle is 120 points, while Save starts 140 to the right and 140
  // below.
  auto [snapped, report] = desktop::snap::snap_point("save", 160, 160);
  EXPECT_EQ(report.hiddenMatches, 2u);  // the button and its text, both under the other window
  EXPECT_EQ(report.named, "ambiguous-or-ineligible");
  EXPECT_FALSE(snapped);
}

TEST_F(Snap, APointOnTheDesktopAppLooksThroughItsWindow) {
  Scene s = dialog_scene();
  Node panel_root = node("panel", "AXWindow", {290, 290, 120, 50},
                         {titled(node("stop", "AXButton", {300, 300, 60, 24}), "Stop")});
  auto panel = app(900, "Ostrel", {window(90, {290, 290, 120, 50}, panel_root)}, true);
  s.apps[0].frontmost = false;
  s.apps.push_back(panel);
  // These ids make the panel's app the parent of the runtime. That is what sets this panel apart
  // from the Notes window in the test above, which does hide what it covers.
  s.runtime_pid = 901;
  s.runtime_ppid = 900;
  use(s);
  auto [snapped, report] = desktop::snap::snap_point("save", 320, 310);
  // The panel is looked through, both to find the scope and to see that the button shows.
  EXPECT_EQ(report.scopePid, 501);
  EXPECT_EQ(report.hiddenMatches, 0u);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(report.method, "exact-name");
  EXPECT_EQ(report.selectedPid, 501);
  EXPECT_EQ(snapped->role, "AXButton");
  EXPECT_EQ(snapped->label, "Save");
}

TEST_F(Snap, ATreeBeyondTheBudgetIsIncomplete) {
  std::vector<Node> many;
  // The buttons form 20 rows of 40. Item 5 starts at x = 160 + 5 * 9 = 205, so the point (205,
  // 164) used below is on its left edge.
  for (int i = 0; i < 800; ++i)
    many.push_back(titled(node("b" + std::to_string(i), "AXButton",
                               {160.0 + (i % 40) * 9, 160.0 + (i / 40) * 9, 8, 8}),
                          "Item " + std::to_string(i)));
  Node root = node("big", "AXWindow", {150, 150, 400, 250}, std::move(many));
  use(desk({app(501, "Grid", {window(11, {150, 150, 400, 250}, root)}, true)}));
  auto [snapped, report] = desktop::snap::snap_point("Item 5", 205, 164);
  EXPECT_EQ(report.named, "tree-incomplete");
  // Only the window is counted: its 800 children do not fit the budget. A partly read tree could
  // hide a second match, so the named search gives no answer and the probes find the name near the
  // point.
  EXPECT_EQ(report.nodes, 1u);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(report.method, "local-name");
}

TEST_F(Snap, WebContentIsSwitchedOnOnce) {
  Node link = titled(node("link", "AXLink", {210, 210, 60, 16}), "Docs");
  Node web = node("web", "AXWebArea", {160, 180, 380, 200}, {link});
  Node root = node("browser", "AXWindow", {150, 150, 400, 250}, {web});
  // A pid of its own each run: the record of switched-on apps lasts as long as the process.
  static int32_t pid = 770;
  ++pid;
  auto& mac = use(desk({app(pid, "Browser", {window(11, {150, 150, 400, 250}, root)}, true)}));
  auto [snapped, report] = desktop::snap::snap_point("", 220, 215);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(snapped->role, "AXLink");
  (void)desktop::snap::snap_point("", 220, 215);
  size_t switched = 0;
  for (const auto& line : mac.log_lines())
    if (line.find("\"element\":\"app:" + std::to_string(pid) +
                  "\",\"attribute\":\"AXManualAccessibility\"") != std::string::npos)
      ++switched;
  EXPECT_EQ(switched, 1u);
}

TEST_F(Snap, TheSameElementFromManyProbesCountsOnce) {
  Node big = titled(node("big", "AXButton", {100, 100, 400, 200}), "Big");
  Node root = node("w", "AXWindow", {50, 50, 600, 400}, {big});
  use(desk({app(501, "One", {window(11, {50, 50, 600, 400}, root)}, true)}));
  // The last circle's probes above and below fall at (300, 80) and (300, 320), outside the button
  // but on the window. The rest of that circle hits the button, which is still counted once.
  auto [snapped, report] = desktop::snap::snap_point("", 300, 200);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(report.candidates, 2u);  // the button and its window
}

TEST_F(Snap, WithoutAccessibilityNothingIsLookedUp) {
  Scene s = dialog_scene();
  s.permissions.accessibility = false;
  use(s);
  auto [snapped, report] = desktop::snap::snap_point("save", 340, 312);
  EXPECT_FALSE(snapped);
  EXPECT_EQ(report.outcome, "not-trusted");
  EXPECT_EQ(report.named, "not-started");
  // Permission is checked ahead of the coordinates, so even a NaN gives the same outcome.
  auto [bad, r2] = desktop::snap::snap_point("save", NAN, 1);
  EXPECT_EQ(r2.outcome, "not-trusted");
}

TEST_F(Snap, TheResponseCarriesBothParts) {
  use(dialog_scene());
  auto [snapped, report] = desktop::snap::snap_point("save", 340, 312);
  auto body = desktop::snap::snap_response(snapped, report);
  EXPECT_EQ(models::json::dump(body["snapped"]),
            R"({"height":24.0,"label":"Save","role":"AXButton","width":80.0,"x":340.0,"y":312.0})");
  EXPECT_EQ(body["diagnostics"]["selected"],
            models::json::Sorted::parse(R"({"x":300.0,"y":300.0,"width":80.0,"height":24.0})"));
  auto none = desktop::snap::snap_response(std::nullopt, desktop::snap::SnapReport{});
  // No result still gives both parts: snapped, scope and selected are null instead of being
  // absent.
  EXPECT_EQ(models::json::dump(none),
            R"({"diagnostics":{"candidates":0,"elapsedMs":0,"hiddenMatches":0,"method":)"
            R"("not-started","named":"not-started","nodes":0,"outcome":"no-match","scope":null,)"
            R"("scopePid":0,"scopeRole":"other","selected":null,"selectedPid":0,"selectedRole":)"
            R"("other"},"snapped":null})");
}

}  // namespace
