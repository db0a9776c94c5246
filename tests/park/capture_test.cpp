// Capturing the desk into a park: the name and note limits, the gaps, and what is kept.

#include "park/capture.hpp"

#include <gtest/gtest.h>

#include "fake_desk.hpp"

namespace {

using park::ParkedApp;
using park::ParkedTab;
using park::ParkedWindow;
using park::SaveRequest;
using park_testing::FakeDesk;

// Captures a fake desk into a park and checks what is kept, what is refused and which gaps are
// told to the user. The desk's shown apps and its trusted flag are the input, along with the
// request's name, note and pointer, the browser tabs and the gap from reading them. The capture
// cleans and filters these first, and only then decides whether anything is left to park. This
// helper builds a window that names its document, while the next one builds a window that has only
// a place.
ParkedWindow doc_window(std::string title, std::string doc) {
  return ParkedWindow{std::move(title), std::move(doc), std::nullopt,
                      park::Frame{10, 20, 800, 600}};
}

// With neither a document nor a url, such a window cannot say what was open in it, which is what
// leads to a gap for its app.
ParkedWindow frame_window() {
  return ParkedWindow{"", std::nullopt, std::nullopt, park::Frame{10, 20, 800, 600}};
}

// The defaults let a test name only what it varies, and the fixed time makes createdAt exact.
models::Result<park::Park> capture(FakeDesk& desk, SaveRequest request = {},
                                   std::vector<ParkedTab> tabs = {},
                                   std::optional<std::string> gap = {}) {
  return park::capture(desk, request, tabs, gap, 1234);
}

TEST(ParkCapture, NameAndNoteLimitsCountAfterCleaning) {
  FakeDesk desk;
  // One app with a document, so there is something to park and only the limits can refuse the
  // capture.
  desk.shown = {ParkedApp{"com.apple.TextEdit",
                          "TextEdit",
                          "/System/Applications/TextEdit.app",
                          {doc_window("Notes.txt", "/Users/a/Notes.txt")}}};
  // The third name has 30 + 40 + 29 = 99 characters as typed, but its run of blanks shrinks to
  // one, which makes 60 and fits. Counting before cleaning would refuse it.
  struct Case {
    std::string name;
    std::string note;
    std::string error;
  } cases[] = {
      {std::string(61, 'n'), "", "Keep the name under 60 characters."},
      {std::string(60, 'n'), "", ""},
      {std::string(30, 'n') + std::string(40, ' ') + std::string(29, 'n'), "", ""},
      {"", std::string(401, 'x'), "Keep the note to a few sentences."},
      {"", std::string(400, 'x'), ""},
  };
  for (const auto& c : cases) {
    auto park = capture(desk, SaveRequest{c.name, c.note, std::nullopt});
    if (c.error.empty()) {
      EXPECT_TRUE(park) << c.name.size();
    } else {
      ASSERT_FALSE(park);
      EXPECT_EQ(park.error().status, 400);
      EXPECT_EQ(park.error().message, c.error);
    }
  }
}

TEST(ParkCapture, KeepsTheAppsTabsPointerAndAFreshIdAndTime) {
  FakeDesk desk;
  desk.shown = {ParkedApp{"com.apple.TextEdit",
                          "TextEdit",
                          "/System/Applications/TextEdit.app",
                          {doc_window("Notes.txt", "/Users/a/Notes.txt")}},
                ParkedApp{"", "No id", std::nullopt, {}}, ParkedApp{"com.a", "A", std::nullopt, {}},
                ParkedApp{"com.b", "B", std::nullopt, {}},
                ParkedApp{"com.c", "C", std::nullopt, {}}};
  auto park = capture(desk, SaveRequest{"", " A note ", park::Point{100001, 5}},
                      {{"Docs", "https://docs.example.com"}, {"Files", "file:///x"}});
  ASSERT_TRUE(park) << park.error().message;
  // The id is a UUID written without hyphens: 32 lowercase hex digits, which puts the version
  // digit at index 12.
  EXPECT_EQ(park->id.size(), 32u);
  EXPECT_EQ(park->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(park->id[12], '4') << "a version-4 UUID";
  EXPECT_EQ(park->name, "Notes") << "the document's file name without its extension";
  EXPECT_EQ(park->note, "A note");
  EXPECT_EQ(park->createdAt, 1234u);
  // Three of the five apps stay. The one without an id goes, and of the three without windows only
  // the first two, A and B, are kept.
  ASSERT_EQ(park->apps.size(), 3u);
  EXPECT_EQ(park->apps[1].name, "A");
  EXPECT_EQ(park->apps[2].name, "B");
  // Only the https tab is kept; the file tab is dropped without failing the capture.
  EXPECT_EQ(park->tabs, (std::vector<ParkedTab>{{"Docs", "https://docs.example.com"}}));
  EXPECT_FALSE(park->pointer) << "a pointer beyond 100,000 points is dropped";
  // A single snapshot is all the capture asks of the desk. This is checked before the next line,
  // which captures from the same desk again.
  EXPECT_EQ(desk.calls, std::vector<std::string>{"snapshot"});
  EXPECT_NE(park->id, capture(desk)->id);
}

TEST(ParkCapture, GapsTellWhatWasLeftOut) {
  // Terminal has a gap text of its own, which takes the place of the one about files.
  const ParkedApp terminal{"com.apple.Terminal", "Terminal", std::nullopt, {frame_window()}};
  const ParkedApp safari{"com.apple.Safari", "Safari", std::nullopt, {frame_window()}};
  // No windows at all, so there is no file to ask about and no gap.
  const ParkedApp bare{"com.example.bare", "Bare", std::nullopt, {}};
  // One window with a document is enough; the second window without one adds no gap.
  const ParkedApp editor{"com.example.ed",
                         "Editor",
                         std::nullopt,
                         {doc_window("x", "/Users/a/x.txt"), frame_window()}};
  const std::string chrome_gap =
      "Chrome didn\u2019t answer, so the Tarvik tab group wasn\u2019t kept.";
  // With Accessibility off this one line stands in for the lines about single apps: Safari alone
  // gives only this, not its usual gap. It appears even when only tabs are parked.
  const std::string ax_off =
      "Accessibility is off, so only the apps were kept, not their files or window places.";
  struct Case {
    std::string name;
    bool trusted;
    std::vector<ParkedApp> apps;
    std::vector<ParkedTab> tabs;
    std::optional<std::string> gap;
    std::vector<std::string> gaps;
  } cases[] = {
      {"terminal and unknown files",
       true,
       {terminal, safari, bare},
       {},
       std::nullopt,
       {"Terminal will only be brought forward; Tarvik never reruns what was in it.",
        "Safari didn\u2019t say which file it had open, so it will only be brought forward."}},
      {"a document is enough", true, {editor}, {}, std::nullopt, {}},
      {"accessibility off", false, {safari}, {}, std::nullopt, {ax_off}},
      {"only tabs, accessibility off",
       false,
       {},
       {{"", "https://a.example"}},
       std::nullopt,
       {ax_off}},
      {"only tabs, trusted", true, {}, {{"", "https://a.example"}}, std::nullopt, {}},
      {"the tab read's gap comes last",
       true,
       {safari},
       {},
       chrome_gap,
       {"Safari didn\u2019t say which file it had open, so it will only be brought forward.",
        chrome_gap}},
  };
  for (const auto& c : cases) {
    FakeDesk desk;
    desk.is_trusted = c.trusted;
    desk.shown = c.apps;
    auto park = capture(desk, {}, c.tabs, c.gap);
    ASSERT_TRUE(park) << c.name << ": " << park.error().message;
    EXPECT_EQ(park->gaps, c.gaps) << c.name;
  }
}

TEST(ParkCapture, NothingOpenIsRefused) {
  FakeDesk desk;
  desk.shown = {ParkedApp{"", "", std::nullopt, {}}};
  auto park = capture(desk, {}, {{"", "chrome://settings"}});
  ASSERT_FALSE(park);
  EXPECT_EQ(park.error().status, 400);
  EXPECT_EQ(park.error().message,
            "There\u2019s nothing open to park. Bring the work you want to keep to the front, "
            "then try again.");
}

}  // namespace
