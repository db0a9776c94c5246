// Finding a postcard's control again: the scoring of candidates, and identify and resolve over a
// simulated app with a window, a menu bar and a background instance.

#include "postcard/resolve.hpp"

#include <gtest/gtest.h>

#include "models/json.hpp"
#include "postcard/native.hpp"
#include "postcard/routes.hpp"
#include "support/desktop_scenes.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace {

using postcard::Candidate;
using postcard::Confidence;
using postcard::Frame;
using postcard::Score;
using postcard::Target;

// By default the candidate is an 80 by 20 control inside a 400 by 300 window, both in screen
// points. score() compares places as fractions of that window.
Candidate candidate(std::string role, std::string label, Frame frame = {110, 110, 80, 20},
                    std::optional<Frame> window = Frame{100, 100, 400, 300}) {
  Candidate c;
  c.role = std::move(role);
  c.label = std::move(label);
  c.frame = frame;
  c.window = window;
  return c;
}

Target target(std::string role, std::string label, std::optional<Frame> at = {}) {
  Target t;
  t.role = std::move(role);
  t.label = std::move(label);
  t.at = at;
  return t;
}

// Place is judged by centres: `here` is centred at 0.1 + 0.05 / 2 = 0.125 across, like the
// candidate, although its width is 0.05 and the candidate's is 80 / 400 = 0.2.
TEST(Score, MatchesByIdentifierWordsOrPlace) {
  // The candidate's centre in window fractions: (0.125, 0.0667).
  const Frame here{0.1, 0.0333333333333333, 0.05, 0.0666666666666667};
  struct Case {
    const char* name;
    Target t;
    Candidate c;
    std::optional<Confidence> kind;
    double score;
  };
  // The target has no label and the candidate's is different, so the 3.0 can come only from the
  // identifier.
  Target with_id = target("AXButton", "");
  with_id.identifier = "save";
  Candidate id_candidate = candidate("AXButton", "Other");
  id_candidate.identifier = "save";
  // Equal words score 2.5 once case and punctuation are dropped, and a related role takes 0.5 off.
  // "export to pdf" and "export as pdf" share two words of three, which gives 1.2 + 0.5 * 2 / 3,
  // about 1.533. With a related role as well, that is no longer a match. Without words only the
  // place can decide, and it fails at 0.07 away or in a window 19 points wide.
  const Case cases[] = {
      {"the same identifier", with_id, id_candidate, Confidence::exact, 3.0},
      {"equal words", target("AXButton", "Save As…"), candidate("AXButton", "save, as"),
       Confidence::exact, 2.5},
      {"a related role", target("AXButton", "Export"), candidate("AXPopUpButton", "Export"),
       Confidence::likely, 2.0},
      {"two of three words", target("AXButton", "export to pdf"),
       candidate("AXButton", "export as pdf"), Confidence::likely, 1.2 + 0.5 * 2.0 / 3.0},
      {"two of three words, a related role", target("AXButton", "export to pdf"),
       candidate("AXPopUpButton", "export as pdf"), std::nullopt, 0},
      {"another family", target("AXButton", "Save"), candidate("AXCheckBox", "Save"), std::nullopt,
       0},
      {"no words and no place", target("AXButton", ""), candidate("AXButton", ""), std::nullopt, 0},
      {"no words, the same place", target("AXButton", "", here), candidate("AXButton", ""),
       Confidence::position, 1.0},
      {"no words, 0.07 away",
       target("AXButton", "", Frame{here.x + 0.07, here.y, here.width, here.height}),
       candidate("AXButton", ""), std::nullopt, 0},
      {"no words, a narrow window", target("AXButton", "", here),
       candidate("AXButton", "", {110, 110, 80, 20}, Frame{100, 100, 19, 300}), std::nullopt, 0},
      {"too small", target("AXButton", "Save"), candidate("AXButton", "Save", {0, 0, 1, 20}),
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = postcard::score(c.t, c.c);
    // This has to be an ASSERT, because the lines below read the score. For a case without a
    // confidence the score column is not looked at.
    ASSERT_EQ(s.has_value(), c.kind.has_value());
    if (!s) continue;
    EXPECT_EQ(s->confidence, *c.kind);
    EXPECT_NEAR(s->score, c.score, 1e-9);
  }
}

TEST(Score, AddsForSubroleAndPathAndTakesOffForDistance) {
  Target t = target("AXButton", "Save", Frame{0.1, 0.0333333333333333, 0.05, 0.0666666666666667});
  t.subrole = "AXDefault";
  // The candidate's path has the same two roles in another order, with one label differing in case
  // and the other only partly equal.
  t.path = {{"AXSheet", "Export options"}, {"AXGroup", "Format"}};
  Candidate c = candidate("AXButton", "Save");
  c.subrole = "AXDefault";
  c.path = {{"AXGroup", "format"}, {"AXSheet", "Export"}};
  auto s = postcard::score(t, c);
  ASSERT_TRUE(s);
  // 2.5 for equal words, 0.1 for the subrole and two thirds of the 0.2 that a path can add: about
  // 2.733. The centres coincide, so nothing is taken off yet.
  EXPECT_NEAR(s->score, 2.5 + 0.1 + 0.2 * 2.0 / 3.0, 1e-9);
  c.frame.x += 100;  // a quarter of the window to the right
  // 100 of the window's 400 points is a distance of 0.25, and half of it, 0.125, comes off.
  // Distance lowers a match by words but does not rule it out.
  EXPECT_NEAR(postcard::score(t, c)->score, 2.5 + 0.1 + 0.2 * 2.0 / 3.0 - 0.5 * 0.25, 1e-9);
}

using namespace desktop_testing;

// An editor with two windows, a menu bar with a File menu, and the runtime's own panel.
Scene editor() {
  // The button gets no title of its own. Its name has to be taken from the text inside it, which
  // is what the identify test expects.
  Node label = node("export-label", "AXStaticText", {160, 135, 60, 14});
  label.value = platform::ax::Value("Export");
  Node export_button = pressable(node("export", "AXButton", {150, 130, 100, 24}, {label}));
  Node options =
      titled(node("options", "AXGroup", {120, 120, 300, 100}, {export_button}), "Options");
  Node pw = node("pw", "AXTextField", {150, 300, 100, 24});
  // The subrole marks a password field, which identify must skip as "secure" and not as ordinary
  // text.
  pw.subrole = "AXSecureTextField";
  Node body = node("body", "AXTextArea", {150, 350, 300, 100});
  body.focused = true;
  Node root = titled(node("w1", "AXWindow", {100, 100, 500, 400}, {options, pw, body}), "Report");
  // A second button called "Export", in another window and outside any "Options" group, so a label
  // alone does not single out one control.
  Node other =
      titled(node("w2", "AXWindow", {700, 100, 400, 300},
                  {pressable(titled(node("export2", "AXButton", {720, 130, 90, 24}), "Export"))}),
             "Notes");
  Node item = titled(node("file-export", "AXMenuItem", {10, 50, 120, 20}), "Export…");
  Node menu = node("file-menu", "AXMenu", {10, 24, 200, 200}, {item});
  Node file = titled(node("file", "AXMenuBarItem", {10, 0, 40, 24}, {menu}), "File");
  Node bar = node("bar", "AXMenuBar", {0, 0, 1440, 24}, {file});
  Window menubar = window(30, {0, 0, 1440, 24}, bar);
  menubar.layer = 24;
  App editor = desktop_testing::app(
      501, "Editor",
      {window(11, {100, 100, 500, 400}, root), window(12, {700, 100, 400, 300}, other), menubar},
      true);
  editor.bundle_id = "com.example.editor";
  App own = desktop_testing::app(900, "Tarvik", {plain_window(90, {1200, 500, 200, 200})});
  own.bundle_id = "com.example.tarvik";
  Scene s = desk({editor, own});
  // Equal to the pid of the second app, which makes its panel the runtime's own and a click on it
  // "own".
  s.runtime_pid = 900;
  return s;
}

class PostcardRoutes : public testing_support::SimulatedMacTest {
 protected:
  // Returns the parsed reply, or the raw text as a string when it is not JSON, so a failed check
  // can still show it. The status is left in `status` and replaced by the next call, so check it
  // before posting again.
  models::json::Value post(const std::string& path, const std::string& body) {
    auto reply = harness.post(path, body);
    status = reply.status;
    auto v = models::json::parse(reply.body);
    return v ? *v : models::json::Value(reply.body);
  }
  // Built before a test picks its desktop. The same harness then serves each scene that use() puts
  // in place.
  testing_support::RouteHarness harness{{}, postcard::routes()};
  uint16_t status = 0;
};

TEST_F(PostcardRoutes, IdentifyNamesTheControlUnderTheClick) {
  use(editor());
  // The point lies on the text inside the button, and the answer must be the button around it.
  // "at" is the frame as fractions of the window: (150 - 100) / 500 = 0.1, (130 - 100) / 400 =
  // 0.075, 100 / 500 = 0.2 and 24 / 400 = 0.06. "frame" stays in screen points.
  auto found = post("/postcards/identify", R"({"x":170,"y":140})");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(
      models::json::dump(found),
      R"({"trusted":true,"app":{"bundleId":"com.example.editor","name":"Editor"},"target":{"role":"AXButton","subrole":"","label":"Export","identifier":"export","path":[{"role":"AXGroup","label":"Options"}],"place":"window","at":{"x":0.1,"y":0.075,"width":0.2,"height":0.06}},"frame":{"x":150.0,"y":130.0,"width":100.0,"height":24.0}})");
  EXPECT_EQ(models::json::dump(post("/postcards/identify", R"({"x":160,"y":310})")),
            R"({"trusted":true,"skipped":"secure"})");
  EXPECT_EQ(models::json::dump(post("/postcards/identify", R"({"x":160,"y":360})")),
            R"({"trusted":true,"skipped":"text"})");
  // Inside the runtime's own panel; the next point, 200 lower, is outside every window.
  EXPECT_EQ(models::json::dump(post("/postcards/identify", R"({"x":1300,"y":600})")),
            R"({"trusted":true,"skipped":"own"})");
  EXPECT_EQ(models::json::dump(post("/postcards/identify", R"({"x":1300,"y":800})")),
            R"({"trusted":true,"skipped":"nothing"})");
  // The limit itself is accepted and half a point more is refused with a message. A missing
  // coordinate fails earlier, while the body is read, and gives 422.
  EXPECT_EQ(post("/postcards/identify", R"({"x":100000.5,"y":0})")["error"],
            "Invalid click position.");
  post("/postcards/identify", R"({"x":100000,"y":0})");
  EXPECT_EQ(status, 200);
  post("/postcards/identify", R"({"x":1})");
  EXPECT_EQ(status, 422);

  Scene untrusted = editor();
  untrusted.permissions.accessibility = false;
  // Without the accessibility permission the route still answers, with "trusted" false, and names
  // no control even at a point that worked before.
  use(untrusted);
  EXPECT_EQ(models::json::dump(post("/postcards/identify", R"({"x":170,"y":140})")),
            R"({"trusted":false,"skipped":"unavailable"})");
}

TEST_F(PostcardRoutes, ResolveFindsTheControlAgainAfterTheWindowMoved) {
  Scene moved = editor();
  // The window and its controls moved 50 points right and down.
  use(moved);
  // Only the first window moves; the menu bar stays, which is why the menu item is still found at
  // x = 10 below.
  auto& w = moved.apps[0].windows[0];
  w.bounds.x += 50;
  w.bounds.y += 50;
  // A std::function, so that the lambda can call itself by name. A node without a frame is left as
  // it is, but its children are still moved.
  std::function<void(Node&)> shift = [&](Node& n) {
    if (n.frame) {
      n.frame->x += 50;
      n.frame->y += 50;
    }
    for (Node& c : n.children) shift(c);
  };
  shift(*w.root);
  use(moved);
  // The place is stored in fractions of the window, so it stays right after the move. The frame
  // that comes back is the new one: 150 + 50 = 200 and 130 + 50 = 180.
  const std::string target =
      R"({"role":"AXButton","label":"Export","path":[{"role":"AXGroup","label":"Options"}],"at":{"x":0.1,"y":0.075,"width":0.2,"height":0.06}})";
  auto found =
      post("/postcards/resolve", R"({"bundleId":"com.example.editor","target":)" + target + "}");
  ASSERT_EQ(status, 200) << found;
  EXPECT_EQ(
      models::json::dump(found),
      R"({"trusted":true,"running":"front","name":"Editor","found":{"frame":{"x":200.0,"y":180.0,"width":100.0,"height":24.0},"role":"AXButton","label":"Export","confidence":"exact","offscreen":false}})");

  // The menu item, from the menu bar.
  auto item = post(
      "/postcards/resolve",
      R"({"bundleId":"com.example.editor","target":{"role":"AXMenuItem","label":"Export…","place":"menu"}})");
  // The label "Export…" would also fit the buttons, whose "Export" has the same words, so the role
  // and the "menu" place have to lead to the menu item.
  EXPECT_EQ(item["found"]["role"], "AXMenuItem");
  EXPECT_EQ(item["found"]["frame"]["x"], 10);

  // Nothing matches: the place in the focused window stands in.
  auto approx = post(
      "/postcards/resolve",
      R"({"bundleId":"com.example.editor","target":{"role":"AXSlider","label":"Zoom","at":{"x":0.5,"y":0.5,"width":0.001,"height":0.1}}})");
  // Worked out from the moved window at (150, 150), 500 by 400: 150 + 0.5 * 500 = 400 and 150 +
  // 0.5 * 400 = 350. The width would be 0.001 * 500 = 0.5 and is raised to 8, so that there is
  // something to see; the height is 0.1 * 400 = 40.
  EXPECT_EQ(models::json::dump(approx["approx"]),
            R"({"x":400.0,"y":350.0,"width":8.0,"height":40.0})");
  EXPECT_FALSE(approx.contains("found"));

  // An app that is not running is a normal answer, not an error.
  EXPECT_EQ(
      models::json::dump(post("/postcards/resolve",
                              R"({"bundleId":"com.example.none","target":{"role":"AXButton"}})")),
      R"({"trusted":true,"running":"missing"})");
  EXPECT_EQ(
      post("/postcards/resolve", R"({"bundleId":".x","target":{"role":"AXButton"}})")["error"],
      "This postcard step names an app Tarvik can't read.");
  // "com.x" is not running either, yet the reply is an error and not "missing": the step is
  // checked before the app is looked up. An incomplete "at" is caught even earlier, while the body
  // is read.
  EXPECT_EQ(post("/postcards/resolve", R"({"bundleId":"com.x","target":{"role":"AX"}})")["error"],
            "This postcard step is not readable.");
  post("/postcards/resolve", R"({"bundleId":"com.x","target":{"role":"AXButton","at":{"x":0}}})");
  EXPECT_EQ(status, 422);
}

TEST_F(PostcardRoutes, AClickOnAWebAreaSwitchesItsAppOnOnce) {
  Scene s = editor();
  // The link covers only part of the web area, so the test can click on the area beside it first
  // and on the link afterwards.
  Node link = titled(node("more", "AXLink", {130, 460, 80, 20}), "Read more");
  s.apps[0].windows[0].root->children.push_back(
      node("web", "AXWebArea", {120, 455, 400, 40}, {link}));
  auto& mac = use(s);
  // Counts the log lines that mention the attribute, as a measure of how often the app was
  // switched on.
  auto switched_on = [&] { return testing_support::logged(mac, "AXManualAccessibility"); };
  // This harness gets a state with its own WokenApps. The state outlives a single request, which
  // is how the second click can know about the first.
  testing_support::RouteHarness shared({.postcard_woken = std::make_shared<postcard::WokenApps>()},
                                       postcard::routes());
  // The area itself is under the point; once switched on, the app is asked again.
  for (int i = 0; i < 2; ++i) {
    auto reply = shared.post("/postcards/identify", R"({"x":500,"y":490})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find(R"("skipped":"nothing")"), std::string::npos) << reply.body;
  }
  // Two clicks at the same point but one switch: the second found the app already recorded.
  EXPECT_EQ(switched_on(), 1u);
  auto link_hit = shared.post("/postcards/identify", R"({"x":140,"y":465})");
  EXPECT_NE(link_hit.body.find(R"("label":"Read more")"), std::string::npos) << link_hit.body;
}

// wake() is true only the first time for a pid, which tells the caller to do the switching. Each
// pid is remembered separately, so 502 is still new after 501.
TEST(WokenApps, SwitchesAnAppOnOnce) {
  postcard::WokenApps woken;
  EXPECT_TRUE(woken.wake(501));
  EXPECT_FALSE(woken.wake(501));
  EXPECT_TRUE(woken.wake(502));
}

}  // namespace
