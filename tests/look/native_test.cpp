// Screen reading over the simulated Mac: the window list, the accessibility text of a window, text
// recognition with the boxes of its secrets, and the cut of long system texts.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "look/ax_scan.hpp"
#include "look/native_text.hpp"
#include "look/ocr.hpp"
#include "look/sources.hpp"
#include "look/windows.hpp"
#include "platform/sim/png_image.hpp"
#include "support/desktop_scenes.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace desktop_testing;
using look::native::AxLine;
using look::veil::Rect;

class ScreenReadingOnTheMac : public testing_support::SimulatedMacTest {};

Node text(std::string id, platform::Rect frame, std::string value) {
  Node n = node(std::move(id), "AXStaticText", frame);
  n.value = platform::ax::Value(std::move(value));
  return n;
}

// Mail in front with a text, a field, a button with children, a password field, a menu bar and
// an element outside the window; Notes behind it.
Scene mail_scene() {
  // Empty but titled, so its title has to stand in for the value.
  Node field = editable(node("to", "AXTextField", {110, 100, 200, 20}), "");
  field.title = "Email";
  Node close = node("close", "AXButton", {110, 130, 20, 20});
  close.description = "Close";
  // A button with a child: the child's text gives the line, and "Framed" must not appear beside
  // it.
  Node framed = titled(node("framed", "AXButton", {140, 130, 60, 20},
                            {text("inside", {145, 132, 40, 14}, "Inside")}),
                       "Framed");
  // The value must not turn up in the scan; the field's frame is reported instead.
  Node pw = editable(node("pw", "AXSecureTextField", {110, 160, 200, 20}), "hunter2");
  Node menu = node("menu", "AXMenuBar", {100, 80, 600, 20}, {text("m", {100, 80, 50, 20}, "File")});
  Node away = text("away", {2000, 2000, 50, 20}, "far away");
  Node image = node("img", "AXImage", {110, 190, 20, 20});
  Node body =
      editable(node("body", "AXTextArea", {110, 220, 500, 200}), "hello 4111 1111 1111 1111");
  body.focused = true;
  body.selection = platform::TextRange{0, 5};
  // The same text appears three times. The second copy lies 2 points below the first and is taken
  // as a repeat; the third is 350 points down and counts as a line of its own.
  Node root =
      node("w", "AXWindow", {100, 80, 600, 400},
           {menu, text("a", {110, 90, 100, 10}, "Inbox"), text("b", {110, 92, 100, 10}, "Inbox"),
            field, close, framed, pw, away, image, body, text("c", {110, 440, 100, 10}, "Inbox")});
  Window w = window(11, {100, 80, 600, 400}, root);
  w.title = "Inbox";
  Scene s =
      desk({app(501, "Mail", {w}, true), app(502, "Notes", {plain_window(12, {0, 0, 1440, 900})})});
  // Inside the text area, which spans x from 110 to 610 and y from 220 to 420.
  s.pointer = platform::Point{600, 300};
  return s;
}

TEST_F(ScreenReadingOnTheMac, TheWindowListKeepsTheServersOrder) {
  use(mail_scene());
  const auto windows = look::native::mac::windows();
  ASSERT_GE(windows.size(), 2u);
  EXPECT_EQ(windows[0], (look::veil::WindowInfo{"Mail", {100, 80, 600, 400}, 1.0, 501, 0}));
  EXPECT_EQ(windows[1].owner, "Notes");

  // With no platform installed the list is empty; the call does not fail.
  uninstall();
  EXPECT_TRUE(look::native::mac::windows().empty());
}

TEST_F(ScreenReadingOnTheMac, ScanReadsLinesFieldsAndThePointer) {
  use(mail_scene());
  // The bounds are one point off in each number, as the caller's copy need not match the window
  // exactly.
  auto scan = look::native::mac::scan(501, {101, 81, 601, 399});
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->title, "Inbox");
  std::vector<std::string> lines;
  for (const AxLine& l : scan->lines) lines.push_back(l.text);
  // The lines come in the order of the element tree. The menu bar, the password field, the text
  // outside the window, the picture without a name and the repeated "Inbox" leave none.
  EXPECT_EQ(lines, (std::vector<std::string>{"Inbox", "[field] Email", "[button] Close", "Inside",
                                             "hello 4111 1111 1111 1111", "Inbox"}));
  EXPECT_EQ(scan->lines[0].frame, (Rect{110, 90, 100, 10}));
  EXPECT_EQ(scan->secure, (std::vector<Rect>{{110, 160, 200, 20}}));
  EXPECT_EQ(scan->selection, "hello");
  EXPECT_EQ(scan->pointed, "hello 4111 1111 1111 1111");
  EXPECT_FALSE(scan->truncated);
}

TEST_F(ScreenReadingOnTheMac, ScanFindsItsWindowOrGivesNone) {
  struct Case {
    const char* name;
    bool trusted;
    int32_t pid;
    Rect bounds;
    bool read;
    bool hung = false;
  };
  // Bounds that match no window are no reason to refuse, since the app's focused window is read
  // instead. A scan is missing when the permission is, when no app has the id, or when the app
  // does not answer.
  const Case cases[] = {
      {"bounds 2.5 points off", true, 501, {102.5, 82.5, 602.5, 402.5}, true},
      {"bounds 3 points off take the focused window", true, 501, {103, 80, 600, 400}, true},
      {"no accessibility", false, 501, {100, 80, 600, 400}, false},
      {"no such app", true, 999, {100, 80, 600, 400}, false},
      {"an app that does not answer", true, 501, {100, 80, 600, 400}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so a permission or a hung app does not carry over to the next.
    Scene s = mail_scene();
    s.permissions.accessibility = c.trusted;
    s.apps[0].hung = c.hung;
    use(s);
    auto scan = look::native::mac::scan(c.pid, c.bounds);
    EXPECT_EQ(scan.has_value(), c.read);
  }
}

TEST_F(ScreenReadingOnTheMac, APasswordFieldInFocusKeepsItsSelection) {
  Scene s = mail_scene();
  auto& root = *s.apps[0].windows[0].root;
  // Moves the focus from the text area to the password field. The text area still has its range of
  // five characters, but a selection counts only in the focused element, so the scan reports none.
  for (Node& n : root.children) n.focused = n.id == "pw";
  // Inside the password field. The scan gives a fixed phrase there in place of the content.
  s.pointer = platform::Point{150, 170};
  use(s);
  auto scan = look::native::mac::scan(501, {100, 80, 600, 400});
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->selection, "");
  EXPECT_EQ(scan->pointed, "a password field");

  s.pointer = platform::Point{1000, 800};  // outside the window
  use(s);
  EXPECT_EQ(look::native::mac::scan(501, {100, 80, 600, 400})->pointed, "");
}

TEST_F(ScreenReadingOnTheMac, ALargeWindowIsReadUpToTheElementLimit) {
  // Five groups of a thousand lines each: more than one element's children may hold.
  std::vector<Node> many;
  // With the window and the groups this makes 5,006 elements, well over the limit. The lines share
  // one frame but differ in text, so none is dropped as a repeat.
  for (int g = 0, i = 0; g < 5; ++g) {
    std::vector<Node> lines;
    for (int k = 0; k < 1000; ++k, ++i)
      lines.push_back(
          text("t" + std::to_string(i), {110, 100, 100, 10}, "line " + std::to_string(i)));
    many.push_back(node("g" + std::to_string(g), "AXGroup", {100, 80, 600, 400}, lines));
  }
  Scene s = desk({app(
      501, "Mail",
      {window(11, {100, 80, 600, 400}, node("w", "AXWindow", {100, 80, 600, 400}, many))}, true)});
  use(s);
  // The time taken decides which of the two limits may have stopped the walk, and so how exact the
  // check below can be.
  const auto started = std::chrono::steady_clock::now();
  auto scan = look::native::mac::scan(501, {100, 80, 600, 400});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->truncated);
  // Holds whichever limit came first. The walk finishes one group before the next: two give 1,000
  // lines each and the third 996, so the last is number 2995.
  ASSERT_LE(scan->lines.size(), 2996u);
  // Unless the walk's time limit came first (a slow build), it stopped at 3,000 elements: with
  // the window and three groups walked too, 2,996 lines.
  if (took < std::chrono::milliseconds(800)) {
    ASSERT_EQ(scan->lines.size(), 2996u);
    EXPECT_EQ(scan->lines.back().text, "line 2995");
  }
}

TEST(LineRule, EachRoleGivesItsLine) {
  struct Case {
    const char* role;
    std::optional<std::string> value, title, description;
    bool children;
    std::optional<std::string> line;
  };
  // A value wins and stands bare and trimmed. Without one, the description comes before the title,
  // marked with the kind of element. A button with children gives no line, as they speak for it,
  // and a group gives none even with its three texts set.
  const Case cases[] = {
      {"AXTextField", "hello", std::nullopt, std::nullopt, false, "hello"},
      {"AXTextField", "  ", "Email", std::nullopt, false, "[field] Email"},
      {"AXButton", std::nullopt, std::nullopt, "Close", false, "[button] Close"},
      {"AXButton", std::nullopt, "Send", std::nullopt, true, std::nullopt},
      {"AXImage", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
      {"AXImage", std::nullopt, "Logo", "A bird", false, "[image] A bird"},
      {"AXLink", " Home ", std::nullopt, std::nullopt, false, "Home"},
      {"AXGroup", "text", "title", "description", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(
        look::native::line_text(std::string(c.role), c.value, c.title, c.description, c.children),
        c.line);
  }
}

TEST(SystemText, ALongTextIsCutWithoutAPartOfANumber) {
  // The limit is 8,000 units. After 7,991 letters and "total " three units are left, which would
  // keep "123", a false number. That piece goes, and the space before it too.
  const std::string cut_in_number = std::string(7991, 'x') + "total 1234567";
  EXPECT_EQ(look::native::text_of(&cut_in_number), std::string(7991, 'x') + "total");
  // Here 7,990 letters and " somewhere" fill the 8,000 exactly. With no number at the end nothing
  // more is taken off.
  const std::string cut_in_word = std::string(7990, 'x') + " somewhere else";
  EXPECT_EQ(look::native::text_of(&cut_in_word), std::string(7990, 'x') + " somewhere");
  std::string wide;
  // The limit counts UTF-16 units, not bytes: 4,001 of these make 8,002 units, so 4,000 stay, at
  // four bytes each.
  for (int i = 0; i < 4001; ++i) wide += "\U0001F600";  // two units each
  EXPECT_EQ(look::native::text_of(&wide)->size(), 4000u * 4);
  EXPECT_FALSE(look::native::text_of(nullptr));
  // The cut runs back over digits, spaces and the signs between them until it meets a letter. If
  // that stretch holds no digit, as in the next line, the text stays as it was, trailing space
  // included.
  EXPECT_EQ(look::native::drop_cut_number("paid 12.50 \u2013 3/4 "), "paid");
  EXPECT_EQ(look::native::drop_cut_number("no number - . "), "no number - . ");
}

TEST(Recognition, BoxesAndRangesConvert) {
  // Given as left, top, right and bottom, so it is 200 wide and 200 high. The corners are
  // fractions of it with y counted from the bottom: x = 0.1 gives 100 + 20 = 120, and y = 0.9
  // gives 50 + 20 = 70. Fractions outside 0 to 1 are held at the edge.
  const look::veil::PixelRect region{100, 50, 300, 250};
  const platform::Quad corners{{0.1, 0.9}, {0.5, 0.9}, {0.1, 0.8}, {0.5, 0.8}};
  EXPECT_EQ(look::ocr::to_pixels(corners, region), (look::ocr::PixelBox{120, 70, 200, 90}));
  const platform::Quad clamped{{1.2, -0.1}, {1.2, -0.1}, {1.2, -0.1}, {1.2, -0.1}};
  EXPECT_EQ(look::ocr::to_pixels(clamped, region), (look::ocr::PixelBox{300, 250, 300, 250}));

  // Byte offsets go in, and a start and a length in UTF-16 units come out. The accented letter is
  // two bytes but one unit, so bytes 2 to 5 become start 1, length 3; the emoji is four bytes and
  // two units.
  EXPECT_EQ(look::ocr::utf16_range("\u00e9cat", 2, 5), (look::ocr::Utf16Range{1, 3}));
  EXPECT_EQ(look::ocr::utf16_range("\U0001F600cat", 4, 7), (look::ocr::Utf16Range{2, 3}));
}

// Compares with a small tolerance, because the boxes pass through fractions and may not come back
// exact.
void expect_near(const look::ocr::PixelBox& box, const look::ocr::PixelBox& expected) {
  EXPECT_NEAR(box.left, expected.left, 1e-6);
  EXPECT_NEAR(box.top, expected.top, 1e-6);
  EXPECT_NEAR(box.right, expected.right, 1e-6);
  EXPECT_NEAR(box.bottom, expected.bottom, 1e-6);
}

TEST_F(ScreenReadingOnTheMac, RecognitionGivesLinesWithTheBoxesOfTheirSecrets) {
  Scene s = desk({});
  s.screen = platform::sim::solid(400, 300, 255, 255, 255);
  // The simulated boxes are left, top, width and height. The second line lies outside the region
  // asked for and must not be returned.
  s.ocr = {platform::sim::OcrLine{"card 4111 1111 1111 1111", {20, 40, 120, 20}},
           platform::sim::OcrLine{"Other", {250, 250, 100, 20}}};
  use(s);
  const look::Picture picture = *s.screen;
  auto lines = look::ocr::mac::recognize(picture, {0, 0, 200, 150});
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const auto& line = (*lines)[0];
  EXPECT_EQ(line.text, "card 4111 1111 1111 1111");
  expect_near(line.box, {20, 40, 140, 60});
  ASSERT_EQ(line.secrets.size(), 1u);
  EXPECT_EQ(line.secrets[0].kind, look::redact::Kind::Card);
  expect_near(line.secrets[0].box, {45, 40, 140, 60});

  // A region without width, or one that reaches past the picture's 400 pixels, gives an empty list
  // and not an error.
  EXPECT_TRUE(look::ocr::mac::recognize(picture, {10, 10, 10, 20})->empty());
  EXPECT_TRUE(look::ocr::mac::recognize(picture, {0, 0, 401, 20})->empty());
}

TEST_F(ScreenReadingOnTheMac, TheNativeSourcesNameThisProcessAndItsParent) {
  Scene s = desk({});
  s.runtime_pid = 4000;
  s.runtime_ppid = 3999;
  use(s);
  look::Native native;
  // Both ids come from the installed platform, with the process itself first and its parent
  // second.
  EXPECT_EQ(native.own(), (std::vector<int32_t>{4000, 3999}));
}

}  // namespace
