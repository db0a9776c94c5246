// Restoring a park through the desk: the order of the apps, which windows are reopened, what is
// reported, and where windows are placed.

#include "park/restore.hpp"

#include <gtest/gtest.h>

#include "fake_desk.hpp"

namespace {

using park::Frame;
using park::Park;
using park::ParkedApp;
using park::ParkedWindow;
using park::PathKind;
using park_testing::FakeDesk;

// Without a frame a window is not placed, so tests that leave it out see no place calls and no
// waiting.
ParkedWindow doc(std::string title, std::string path, std::optional<Frame> frame = {}) {
  return ParkedWindow{std::move(title), std::move(path), std::nullopt, frame};
}

ParkedWindow page(std::string title, std::string url, std::optional<Frame> frame = {}) {
  return ParkedWindow{std::move(title), std::nullopt, std::move(url), frame};
}

ParkedWindow titled(std::string title, std::optional<Frame> frame = {}) {
  return ParkedWindow{std::move(title), std::nullopt, std::nullopt, frame};
}

// No bundle path is set, so the identifier stands for the app, and the fake desk looks up refusals
// and open windows by it.
ParkedApp app(std::string id, std::string name, std::vector<ParkedWindow> windows) {
  return ParkedApp{std::move(id), std::move(name), std::nullopt, std::move(windows)};
}

Park park_of(std::vector<ParkedApp> apps) {
  Park p;
  p.id = "p1";
  p.name = "Work";
  p.createdAt = 1;
  p.apps = std::move(apps);
  return p;
}

TEST(ParkRestore, AppsComeBackLastFirstSoTheFrontAppEndsInFront) {
  FakeDesk desk;
  // The fake desk calls any path not listed here missing, so a test that expects a document to
  // reopen has to list it.
  desk.paths = {{"/Users/a/a.txt", PathKind::File}, {"/Users/a/b.txt", PathKind::File}};
  auto report = park::restore(desk,
                              park_of({app("com.a", "A", {doc("a", "/Users/a/a.txt")}),
                                       app("com.b", "B", {doc("b", "/Users/a/b.txt")})}),
                              {});
  // The saved list has the front app first. Working backwards opens A last, which leaves it in
  // front. Opening a document also starts its app, so no separate open follows.
  EXPECT_EQ(desk.calls, (std::vector<std::string>{"installed B", "open B /Users/a/b.txt",
                                                  "installed A", "open A /Users/a/a.txt"}));
  EXPECT_EQ(report.reopened, (std::vector<std::string>{"b.txt in B", "a.txt in A"}));
  EXPECT_TRUE(report.anything_back());
  EXPECT_FALSE(report.needsAccessibility);
}

TEST(ParkRestore, WhatHappensToEachKindOfWindow) {
  const std::string had_no_file = "Ed had no file to reopen, so it was only brought forward.";
  // The report lists are compared in full, so a row with empty lists also checks that nothing
  // extra is said. A refused document shows the fallback: the app is opened by itself, and the
  // file is reported missing instead of the app being listed as brought forward.
  struct Case {
    std::string name;
    ParkedApp app;
    // In the first row x.webloc is not listed, so the desk would call it missing, yet the report
    // does not. The kind of file is ruled out before the path is looked up.
    std::map<std::string, PathKind> paths;
    // The row with an open document gives it another title, so the match is made by path. That
    // file is not opened again, and the app is just brought forward.
    std::vector<ParkedWindow> open_now;
    // Holds document paths or app identifiers. Refusing /Users/a/x.txt still lets the plain open
    // of Ed succeed, while refusing com.ed makes that plain open fail.
    std::vector<std::string> refused;
    std::vector<std::string> calls;  // after "installed"
    std::vector<std::string> reopened, already, forward, missing, fallbacks;
  } cases[] = {
      {"a script is never reopened",
       app("com.ed", "Ed", {doc("run", "/Users/a/run.command"), doc("w", "/Users/a/x.webloc")}),
       {{"/Users/a/run.command", PathKind::File}},
       {},
       {},
       {"open Ed"},
       {},
       {},
       {"Ed"},
       {},
       {had_no_file}},
      {"an app bundle is never reopened",
       app("com.ed", "Ed", {doc("tool", "/Applications/Tool.app")}),
       {{"/Applications/Tool.app", PathKind::Folder}},
       {},
       {},
       {"open Ed"},
       {},
       {},
       {"Ed"},
       {},
       {had_no_file}},
      {"a deleted file",
       app("com.ed", "Ed", {doc("gone", "/Users/a/Gone.txt")}),
       {},
       {},
       {},
       {"open Ed"},
       {},
       {},
       {"Ed"},
       {"Gone.txt was moved or deleted"},
       {had_no_file}},
      {"a Finder folder is reopened",
       app("com.apple.finder", "Finder", {doc("a", "/Users/a")}),
       {{"/Users/a", PathKind::Folder}},
       {},
       {},
       {"open Finder /Users/a"},
       {"a in Finder"},
       {},
       {},
       {},
       {}},
      {"a folder of another app is not, a package is",
       app("com.ed", "Ed", {doc("plain", "/Users/a/Plain"), doc("r", "/Users/a/R.pages")}),
       {{"/Users/a/Plain", PathKind::Folder}, {"/Users/a/R.pages", PathKind::Folder}},
       {},
       {},
       {"open Ed /Users/a/R.pages"},
       {"R.pages in Ed"},
       {},
       {},
       {},
       {}},
      {"an open document is left alone",
       app("com.ed", "Ed", {doc("x", "/Users/a/x.txt")}),
       {{"/Users/a/x.txt", PathKind::File}},
       {doc("other title", "/Users/a/x.txt")},
       {},
       {"open Ed"},
       {},
       {"x.txt in Ed"},
       {},
       {},
       {}},
      {"a page is reopened by its address",
       app("com.apple.Safari", "Safari", {page("News", "https://news.example/a")}),
       {},
       {},
       {},
       {"open Safari https://news.example/a"},
       {"news.example in Safari"},
       {},
       {},
       {},
       {}},
      {"a refused document",
       app("com.ed", "Ed", {doc("x", "/Users/a/x.txt")}),
       {{"/Users/a/x.txt", PathKind::File}},
       {},
       {"/Users/a/x.txt"},
       {"open Ed /Users/a/x.txt", "open Ed"},
       {},
       {},
       {},
       {"x.txt couldn\u2019t be reopened in Ed"},
       {}},
      {"an app that does not start",
       app("com.ed", "Ed", {titled("Untitled")}),
       {},
       {},
       {"com.ed"},
       {"open Ed"},
       {},
       {},
       {},
       {"Ed couldn\u2019t be opened"},
       {}},
      {"a terminal is only brought forward",
       app("com.apple.Terminal", "Terminal", {doc("sh", "/Users/a/notes.txt")}),
       {{"/Users/a/notes.txt", PathKind::File}},
       {},
       {},
       {"open Terminal"},
       {},
       {},
       {"Terminal"},
       {},
       {"Terminal was brought forward; Tarvik never reruns what was in it."}},
  };
  for (const auto& c : cases) {
    FakeDesk desk;
    desk.paths = c.paths;
    desk.refused = c.refused;
    desk.open_windows[c.app.appId] = c.open_now;
    auto report = park::restore(desk, park_of({c.app}), {});
    // Every row starts with the question whether the app is installed, so it is added here and
    // left out of the table.
    std::vector<std::string> calls{"installed " + c.app.name};
    calls.insert(calls.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(desk.calls, calls) << c.name;
    EXPECT_EQ(report.reopened, c.reopened) << c.name;
    EXPECT_EQ(report.alreadyOpen, c.already) << c.name;
    EXPECT_EQ(report.broughtForward, c.forward) << c.name;
    EXPECT_EQ(report.missing, c.missing) << c.name;
    EXPECT_EQ(report.fallbacks, c.fallbacks) << c.name;
  }
}

TEST(ParkRestore, AnAppThatIsGoneIsReportedAndNothingComesBack) {
  FakeDesk desk;
  desk.gone = {"com.gone"};
  auto report = park::restore(desk, park_of({app("com.gone", "Gone", {titled("x")})}), {});
  // The app is reported once, and its window gets no line of its own.
  EXPECT_EQ(report.missing, std::vector<std::string>{"Gone isn\u2019t on this Mac anymore"});
  EXPECT_FALSE(report.anything_back());
}

TEST(ParkRestore, WithoutAccessibilityNothingIsPlacedAndTheUserIsTold) {
  FakeDesk desk;
  desk.is_trusted = false;
  // The window has a frame, so there is something to place, and the missing permission is the sole
  // reason it is not.
  auto report = park::restore(
      desk, park_of({app("com.ed", "Ed", {titled("Untitled", Frame{0, 0, 500, 400})})}), {});
  EXPECT_TRUE(report.needsAccessibility);
  EXPECT_EQ(report.broughtForward, std::vector<std::string>{"Ed"});
  EXPECT_EQ(report.fallbacks,
            std::vector<std::string>{
                "Turn on Accessibility for Tarvik so windows go back where they were."});
  EXPECT_EQ(report.placed, 0u);
  // Without permission the desk has no windows to give, so waiting for them would only delay the
  // restore.
  EXPECT_EQ(desk.sleeps, 0);
}

TEST(ParkRestore, PlacementWaitsForWindowsAndPicksTheOneThatStandsForEachSaved) {
  FakeDesk desk;
  desk.paths = {{"/Users/a/a.txt", PathKind::File}, {"/Users/a/b.txt", PathKind::File}};
  ParkedApp ed = app("com.ed", "Ed",
                     {doc("a.txt", "/Users/a/a.txt", Frame{10, 20, 500, 400}),
                      doc("b.txt", "/Users/a/b.txt", Frame{600, 20, 500, 400})});
  // The windows appear after three pauses and in the opposite order to the saved ones, so pairing
  // them by position would swap their frames.
  desk.appearing["com.ed"] = {3, {doc("b.txt", "/Users/a/b.txt"), doc("a.txt", "/Users/a/a.txt")}};
  // No displays are given and both windows are still placed: an empty list turns the visibility
  // check off.
  auto report = park::restore(desk, park_of({ed}), {});
  EXPECT_EQ(desk.sleeps, 3);
  EXPECT_EQ(report.placed, 2u);
  // The number is the position in the open list, so b.txt is #0 and goes to 600,20. The window
  // saved first is placed last; since the real desk raises what it moves, that window ends in
  // front.
  EXPECT_EQ(
      std::vector<std::string>(desk.calls.end() - 2, desk.calls.end()),
      (std::vector<std::string>{"place Ed #0 b.txt at 600,20", "place Ed #1 a.txt at 10,20"}));
}

TEST(ParkRestore, PlacementGivesUpAfterTwelveChecks) {
  FakeDesk desk;
  desk.paths = {{"/Users/a/a.txt", PathKind::File}};
  auto report = park::restore(
      desk, park_of({app("com.ed", "Ed", {doc("a", "/Users/a/a.txt", Frame{0, 0, 500, 400})})}),
      {});
  // No window ever appears in this desk, so the wait has to be bounded or the restore would not
  // return.
  EXPECT_EQ(desk.sleeps, 12);
  EXPECT_EQ(report.placed, 0u);
}

TEST(ParkRestore, WindowsMoveOnlyWhereTheyCanBeSeenOnAGivenDisplay) {
  const Frame display{0, 0, 1440, 900};
  // A window must show at least 60 points across and 10 points down from its top edge, or its full
  // height if that is less. At x 1380 the display's 1440 leaves 60, which passes, and 1381 leaves
  // 59. At y 890 its 900 leaves 10, and 891 leaves 9. A window 8 high passes at 892, where all 8
  // fit, and fails at 893.
  struct Case {
    std::string name;
    Frame frame;
    bool placed;
  } cases[] = {
      {"on the display", {100, 100, 800, 600}, true},
      {"on a display no longer there", {2000, 100, 800, 600}, false},
      {"top strip 10 points in, 60 across", {1380, 890, 800, 600}, true},
      {"top strip 9 points in", {1380, 891, 800, 600}, false},
      {"59 points across", {1381, 100, 800, 600}, false},
      {"8 points high needs all 8", {100, 892, 800, 8}, true},
      {"8 points high, 7 in", {100, 893, 800, 8}, false},
  };
  for (const auto& c : cases) {
    FakeDesk desk;
    ParkedApp ed = app("com.ed", "Ed", {titled("Report draft", c.frame)});
    // The window is already open under the same title, so the frame alone decides whether it is
    // placed.
    desk.open_windows["com.ed"] = {titled("Report draft")};
    // The first display has no area. It must neither accept a window nor keep the real display
    // after it from being tried.
    auto report = park::restore(desk, park_of({ed}), {Frame{0, 0, 0, 0}, display});
    EXPECT_EQ(report.placed, c.placed ? 1u : 0u) << c.name;
  }
}

TEST(ParkRestore, PickWindowByTitleDocumentPrefixOrTheOnlyOne) {
  const std::vector<ParkedWindow> open{titled("Inbox (3 unread)"), doc("", "/a/x.txt"),
                                       titled("Notes")};
  // Titles are compared after trimming, so " Notes " finds Notes, and an equal document wins
  // although the titles differ. "Inbox (3" is long enough to stand as the start of a longer title,
  // while "Note" is too short to claim Notes. An empty title would begin every title, so it
  // matches none.
  struct Case {
    std::string name;
    std::vector<ParkedWindow> open;
    ParkedWindow saved;
    // When true, the only open window is taken even though its title has changed. The next row has
    // the same windows without the flag and finds nothing.
    bool single;
    std::optional<size_t> at;
  } cases[] = {
      {"same title", open, titled(" Notes "), false, 2},
      {"same document", open, doc("other", "/a/x.txt"), false, 1},
      {"a title that grew", open, titled("Inbox (3"), false, 0},
      {"short titles are not prefixes", open, titled("Note"), false, std::nullopt},
      {"the only window of a single-window app", {titled("Renamed")}, titled("Old"), true, 0},
      {"not single", {titled("Renamed")}, titled("Old"), false, std::nullopt},
      {"an empty title stands for nothing", open, titled(""), false, std::nullopt},
  };
  // An empty expected index means that no window stands for the saved one; a wrong guess there
  // would move a window the park does not describe.
  for (const auto& c : cases)
    EXPECT_EQ(park::pick_window(c.open, c.saved, c.single), c.at) << c.name;
}

}  // namespace
