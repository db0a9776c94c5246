// The front page reader over scenes of the simulated Mac: which window it reads, what it gathers
// from it and its pop-ups, and the collector's limits.

#include "real_check/page/page.hpp"

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/sim/scene.hpp"
#include "platform/sim/simulated_mac.hpp"

namespace {

using namespace real_check::page;

platform::sim::Scene scene(const std::string& json) {
  auto s = platform::sim::read_scene(json, ".");
  EXPECT_TRUE(s) << s.error().message;
  return *s;
}

// Two apps: the runtime's own window in front, then a browser page with a small dialog over it
// and a dialog elsewhere.
const char* kBrowser =
    R"({"permissions": {"accessibility": true}, "runtime": {"pid": 900, "ppid": 899},
  "apps": [
    {"pid": 900, "name": "Ostrel", "frontmost": true,
     "windows": [{"id": 1, "title": "Own", "bounds": [0, 0, 500, 500], "root": {"role": "AXWindow"}}]},
    {"pid": 601, "name": "Chrome",
     "windows": [
       {"id": 2, "title": "Alert", "bounds": [300, 300, 90, 50],
        "root": {"role": "AXWindow", "subrole": "AXDialog", "frame": [300, 300, 90, 50], "children": [
          {"role": "AXStaticText", "value": "Call now"}]}},
       {"id": 4, "title": "Far", "bounds": [2000, 2000, 90, 50],
        "root": {"role": "AXWindow", "subrole": "AXDialog", "frame": [2000, 2000, 90, 50], "children": [
          {"role": "AXStaticText", "value": "Not read"}]}},
       {"id": 3, "title": "Page", "bounds": [0, 0, 1000, 800],
        "root": {"role": "AXWindow", "title": "Page   title", "frame": [0, 0, 1000, 800], "children": [
          {"role": "AXMenuBar", "children": [{"role": "AXStaticText", "value": "Menu"}]},
          {"role": "AXTextField", "title": "Search or type URL", "value": "typed.example/x",
           "frame": [10, 10, 500, 20]},
          {"role": "AXHeading", "title": "Big news", "children": [
            {"role": "AXGroup", "children": [{"role": "AXStaticText", "value": "Under heading"}]}]},
          {"role": "AXStaticText", "value": "Same"},
          {"role": "AXStaticText", "value": "Same"},
          {"role": "AXButton", "description": "Continue"},
          {"role": "AXStaticText", "value": "Same"}]}}]}]})";

// The runtime's own window is in front but is passed over by its pid. The small dialog over the
// page is read as its pop-up, so the page behind it is the window reported, and the dialog far
// outside the page's frame adds nothing.
TEST(FrontPage, ReadsTheFrontWindowWithItsPopupsFirst) {
  auto mac = std::make_shared<platform::sim::SimulatedMac>(scene(kBrowser));
  platform::install(mac);
  Switched switched;
  // The simulated Mac is taken back before the first ASSERT, because a failing ASSERT returns at
  // once and would leave it installed for the tests that follow.
  auto outcome = read({}, switched);
  platform::install(nullptr);
  ASSERT_TRUE(std::holds_alternative<Reading>(outcome));
  const auto& r = std::get<Reading>(outcome);
  EXPECT_EQ(r.app, "Chrome");
  EXPECT_EQ(r.window, (Frame{0, 0, 1000, 800}));
  EXPECT_EQ(r.page.title, "Page title");
  // What stands in the address field becomes the page's address and is not repeated among the
  // texts.
  EXPECT_EQ(r.page.address, "typed.example/x");
  EXPECT_EQ(r.address_field, (Frame{10, 10, 500, 20}));
  EXPECT_FALSE(r.web_content);
  std::vector<std::string> texts;
  // The flags are folded into the text, "!" for a pop-up and "#" for a heading, so that one
  // comparison checks order, text and flags together.
  for (const auto& t : r.page.texts)
    texts.push_back(t.text + (t.pop_up ? "!" : "") + (t.heading ? "#" : ""));
  // The pop-up comes first and the menu bar is left out. Text nested under a heading counts as
  // heading too. Of two equal texts in a row one is kept, but "Same" returns after "Continue"
  // because only neighbours are compared.
  EXPECT_EQ(texts, (std::vector<std::string>{"Call now!", "Big news#", "Under heading#", "Same",
                                             "Continue", "Same"}));
  EXPECT_FALSE(r.truncated);
}

TEST(FrontPage, Refusals) {
  // The entry " notes " matches the app "Notes Beta": blanks around it and case do not matter, and
  // the name may go on after a whole word. In the last case each window fails for its own reason,
  // being nearly transparent, 99 wide, or on layer 3, so no window is left to read.
  const struct {
    std::string json;
    std::vector<std::string> never_show;
    RefusalReason reason;
  } cases[] = {
      {R"({"permissions": {"accessibility": false}, "apps": []})",
       {},
       RefusalReason::accessibility},
      {R"({"permissions": {"accessibility": true}, "apps": []})", {}, RefusalReason::no_window},
      {R"({"permissions": {"accessibility": true}, "apps": [{"pid": 5, "name": "Notes Beta",
          "windows": [{"id": 1, "bounds": [0, 0, 400, 400], "root": {"role": "AXWindow"}}]}]})",
       {" notes "},
       RefusalReason::never_show},
      {R"({"permissions": {"accessibility": true}, "apps": [{"pid": 5, "name": "Notes",
          "windows": [{"id": 1, "bounds": [0, 0, 400, 400], "alpha": 0.01, "root": {"role": "AXWindow"}},
                      {"id": 2, "bounds": [0, 0, 99, 400], "root": {"role": "AXWindow"}},
                      {"id": 3, "bounds": [0, 0, 400, 400], "layer": 3, "root": {"role": "AXWindow"}}]}]})",
       {},
       RefusalReason::no_window},
  };
  for (const auto& c : cases) {
    platform::install(std::make_shared<platform::sim::SimulatedMac>(scene(c.json)));
    Switched switched;
    auto outcome = read(c.never_show, switched);
    platform::install(nullptr);
    ASSERT_TRUE(std::holds_alternative<Refusal>(outcome)) << c.json;
    EXPECT_EQ(std::get<Refusal>(outcome).reason, c.reason) << c.json;
  }
  // An entry must end on a word edge, so "notes" does not cover "Notesy". An empty entry matches
  // nothing, not even an empty name.
  EXPECT_FALSE(never_show("Notesy", {"notes"}));
  EXPECT_TRUE(never_show("Notes  ", {"NOTES"}));
  EXPECT_FALSE(never_show("", {""}));
  // The field is recognised by its label, so an ordinary text field must not be taken for the
  // address.
  EXPECT_TRUE(address_field("Smart Search field"));
  EXPECT_FALSE(address_field("Name"));
}

TEST(FrontPage, CollectorLimits) {
  Collector c;
  // A true result means that the collector can take more, not that the text was added: the repeat
  // and the blank text both return true, yet one item is held.
  EXPECT_TRUE(c.push("  a \n b ", false, false));
  EXPECT_TRUE(c.push("a b", false, false));
  EXPECT_TRUE(c.push("   ", false, false));
  EXPECT_EQ(c.items.size(), 1u);
  EXPECT_EQ(tidy(std::string(1000, 'x')).size(), 400u);
  // Each text starts with its own number, so none is dropped as a repeat, and each counts 400
  // characters at most. The hundredth reaches 40,000, and push then returns false, which ends the
  // loop.
  Collector big;
  size_t pushed = 0;
  while (big.push(std::to_string(pushed) + std::string(399, 'a'), false, false)) ++pushed;
  EXPECT_EQ(big.items.size(), 100u);  // 40,000 characters reached
  // These texts are at most three characters long, so the limit of 800 items is met long before
  // the one on characters.
  Collector many;
  for (int i = 0; i < 900; ++i) (void)many.push(std::to_string(i), false, false);
  EXPECT_EQ(many.items.size(), 800u);
}

}  // namespace
