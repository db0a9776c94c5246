// Reading the front window: which window is read, when nothing is read and why, and what comes
// back of what was read (masked, clipped, counted).

#include "look/read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_sources.hpp"
#include "look/never_show.hpp"

namespace {

using look::Lane;
using look::ReadRequest;
using look::native::AxLine;
using look::native::AxScan;
using look::veil::Rect;
using look_testing::FakeSources;
using look_testing::win;

// Every line gets the same 10 by 10 box, so only the order of the lines matters. The pointed text,
// the secure boxes and the truncated flag keep their defaults; a test that needs them sets them on
// the result.
AxScan scan_of(std::vector<std::string> lines, std::string selection = {}) {
  AxScan s;
  s.title = "Inbox";
  for (auto& l : lines) s.lines.push_back(AxLine{Rect{0, 0, 10, 10}, std::move(l)});
  s.selection = std::move(selection);
  return s;
}

// 57 characters: enough on its own to keep an answer in the read lane, where 39 characters without
// a selection fall back to look.
const std::string kLongEnough = "This line of the window holds well over forty characters.";

// Pins the order in which the early answers win. Without a window, an unforced look question still
// gives its own reason; a Never Show match beats both forcing and the words; forcing skips the
// routing by words, so even an empty question goes on to the scan.
TEST(FrontWindowReading, AnswersWithoutReadingWhenItShould) {
  struct Case {
    const char* name;
    std::vector<look::veil::WindowInfo> windows;
    ReadRequest request;
    std::string reason;
    Lane lane;
    // No value means that no window was chosen. A chosen window gives its owner's name even when
    // nothing is read from it.
    std::optional<std::string> app;
    // Whether a scan was asked for, not whether it brought anything: the last case asks, gets
    // nothing back and answers "no-accessibility".
    bool scanned;
  };
  // The number after the bounds identifies the owning app, not the window. It is the number the
  // scan is later asked for.
  const auto mail = win("Mail", {100, 100, 600, 400}, 10);
  const Case cases[] = {
      {"no window, a read question",
       {},
       {"What does this say?", {}, false},
       "no-window",
       Lane::look,
       std::nullopt,
       false},
      {"no window, a look question",
       {},
       {"What colour is it?", {}, false},
       "colour",
       Lane::look,
       std::nullopt,
       false},
      {"no window, a look question forced",
       {},
       {"What colour is it?", {}, true},
       "no-window",
       Lane::look,
       std::nullopt,
       false},
      {"only the desktop app's own window",
       {win("Tarvik", {0, 0, 800, 600}, 9001)},
       {"What does this say?", {}, false},
       "no-window",
       Lane::look,
       std::nullopt,
       false},
      {"narrow, layer 20 and invisible windows are passed over",
       {win("Bar", {0, 0, 39, 500}, 20), win("Menu", {0, 0, 500, 500}, 21, 20),
        win("Ghost", {0, 0, 500, 500}, 22, 0, 0.0), mail},
       {"", {}, false},
       "no question",
       Lane::look,
       "Mail",
       false},
      {"a Never Show app, even forced and about colours",
       {mail},
       {"what colour", {"  mail  "}, true},
       "never-show",
       Lane::private_,
       "Mail",
       false},
      {"a look question not forced",
       {mail},
       {"where is the save button", {}, false},
       "where is",
       Lane::look,
       "Mail",
       false},
      {"the empty body", {mail}, {}, "no question", Lane::look, "Mail", false},
      {"forced and no accessibility",
       {mail},
       {"", {}, true},
       "no-accessibility",
       Lane::look,
       "Mail",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, since it records the scans asked of it and an earlier case's scan
    // would upset the check below.
    FakeSources screen;
    screen.listed = c.windows;
    auto answer = look::read_with(screen, c.request);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->reason, c.reason);
    EXPECT_EQ(answer->lane, c.lane);
    EXPECT_EQ(answer->app, c.app);
    EXPECT_EQ(!screen.scans.empty(), c.scanned);
    // An answer that did not read must carry nothing over: no text, zero counts and no truncation,
    // also when a scan was tried and failed.
    EXPECT_TRUE(answer->text.empty());
    EXPECT_EQ(answer->masked, look::redact::Counts{});
    EXPECT_FALSE(answer->truncated);
  }
}

// The fake lists no windows, so an accepted request still succeeds with an answer and only the
// checks on the request can fail. They go in order: the length of the question, the number of
// names, then each name.
TEST(FrontWindowReading, RefusesBadQuestionsAndListsInOrder) {
  struct Case {
    const char* name;
    ReadRequest request;
    std::optional<std::string_view> error;
  };
  const std::vector<std::string> hundred(100, "Notes");
  std::vector<std::string> too_many(101, "Notes");
  // A name that would be refused by itself. The list is also one too long, so the error that comes
  // back tells which check ran first: the count.
  too_many[3] = "\t";
  const Case cases[] = {
      {"a question of 4,000 characters", {std::string(4000, 'a'), {}, false}, std::nullopt},
      {"4,000 characters beyond the first plane",
       {[] {
          // Each of these characters takes four bytes in UTF-8, 16,000 in all. That the question
          // is accepted shows the limit of 4,000 counts characters and not bytes.
          std::string s;
          for (int i = 0; i < 4000; ++i) s += "\U0001F600";
          return s;
        }(),
        {},
        false},
       std::nullopt},
      {"a question of 4,001 characters",
       {std::string(4001, 'a'), too_many, false},
       look::kQuestionTooLong},
      {"100 names", {"", hundred, false}, std::nullopt},
      {"101 names, one of them bad", {"", too_many, false}, look::kTooManyNeverShow},
      {"a blank name", {"", {"   "}, false}, look::kBadNeverShowName},
      {"a name of 121 characters", {"", {std::string(121, 'n')}, false}, look::kBadNeverShowName},
      {"a name with a tab", {"", {"No\ttes"}, false}, look::kBadNeverShowName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSources screen;
    auto answer = look::read_with(screen, c.request);
    // Must stop the test on a mismatch, because the lines below take the error out of the answer,
    // which is only there when it failed.
    ASSERT_EQ(answer.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(answer.error().status, 400);
      EXPECT_EQ(answer.error().message, *c.error);
    }
  }
}

TEST(FrontWindowReading, ReturnsTheWindowTextMaskedAndClipped) {
  FakeSources screen;
  // The notes window overlaps the front window too, but has another owner and so stays out of the
  // group that is scanned.
  screen.listed = {win("Mail", {100, 100, 600, 400}, 10),
                   win("Mail", {101, 480, 600, 100}, 10),  // a sheet stacked under it
                   win("Notes", {0, 0, 300, 300}, 11)};
  AxScan scan = scan_of({"  Card 4111 1111 1111 1111 ", "", kLongEnough});
  // The title is masked apart from the lines, with its own card number, so that the count below
  // must add up both.
  scan.title = " Order 5500 0055 5555 5559 ";
  scan.secure = {Rect{1, 1, 50, 20}};
  scan.selection = std::string(3000, 's');
  scan.pointed = " [button] Send ";
  screen.scanned = scan;
  auto answer = look::read_with(screen, {"what does it say", {}, false});
  ASSERT_TRUE(answer);
  ASSERT_EQ(screen.scans.size(), 1u);
  EXPECT_EQ(screen.scans[0].first, 10);
  // The box around both windows of the group: the right edge is the sheet's, 101 + 600 = 701, and
  // the bottom 480 + 100 = 580, which from 100, 100 leaves 601 by 480.
  EXPECT_EQ(screen.scans[0].second, (Rect{100, 100, 601, 480}));
  EXPECT_EQ(answer->lane, Lane::read);
  EXPECT_EQ(answer->reason, "words");
  // Each line is trimmed and the empty one is kept, hence the two line breaks in a row.
  EXPECT_EQ(answer->text, "Card [card number hidden]\n\n" + kLongEnough);
  EXPECT_EQ(answer->title, "Order [card number hidden]");
  // Two cards: one from the lines and one from the title.
  EXPECT_EQ(answer->masked, (look::redact::Counts{2, 0, 0}));
  EXPECT_EQ(answer->selection, std::string(2000, 's'));
  EXPECT_EQ(answer->pointer, "[button] Send");
  EXPECT_EQ(answer->secure_fields, 1u);
  EXPECT_FALSE(answer->truncated);  // a clipped selection is not reported
  // The 53 bytes end inside the key "app". This pins the order of the first keys without fixing
  // the rest of the JSON.
  EXPECT_EQ(models::json::dump(answer->to_json()).substr(0, 53),
            R"({"lane":"read","scope":"window","reason":"words","app)");
}

// Too little text changes the lane but is still returned, and a selection makes up for it. The
// truncated flag has two sources: text cut at 6,000 characters, or a scan that says it stopped
// early.
TEST(FrontWindowReading, LittleTextAndLongTextAreTold) {
  struct Case {
    const char* name;
    std::string text;
    std::string selection;
    bool scan_truncated;
    Lane lane;
    std::string reason;
    size_t chars;
    bool truncated;
  };
  // 19 + 1 + 19 = 39: the line break between the two lines counts towards the length.
  const std::string thirty_nine = std::string(19, 'a') + "\n" + std::string(19, 'b');
  const Case cases[] = {
      {"39 characters, no selection", thirty_nine, "", false, Lane::look, "little-text", 39, false},
      {"39 characters and a word selected", thirty_nine, "word", false, Lane::read, "words", 39,
       false},
      {"7,000 characters", std::string(7000, 'x'), "", false, Lane::read, "words", 6000, true},
      {"a walk that stopped early", kLongEnough, "", true, Lane::read, "words", kLongEnough.size(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSources screen;
    screen.listed = {win("Mail", {100, 100, 600, 400}, 10)};
    AxScan scan;
    // Splits the text at its line breaks. With "at most" in the condition an empty text still
    // gives one empty line. For the 39 characters, the pieces start at 0 and 20, and the next
    // start, 40, ends the loop.
    for (size_t at = 0; at <= c.text.size();) {
      const size_t nl = std::min(c.text.find('\n', at), c.text.size());
      scan.lines.push_back(AxLine{std::nullopt, c.text.substr(at, nl - at)});
      // Steps over the line break; after the last piece it goes one past the end, without which
      // the loop would not finish.
      at = nl + 1;
    }
    scan.selection = c.selection;
    scan.truncated = c.scan_truncated;
    screen.scanned = scan;
    auto answer = look::read_with(screen, {"what does it say", {}, false});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->lane, c.lane);
    EXPECT_EQ(answer->reason, c.reason);
    EXPECT_EQ(answer->text.size(), c.chars);
    EXPECT_EQ(answer->truncated, c.truncated);
  }
}

// A name matches whatever the case and the blanks around it, and may be followed by further words:
// "beta" after a blank is an edition, while "book" joined on makes another word. An empty app or
// an empty name matches nothing.
TEST(NeverShowNames, MatchAnAppAndItsEditionsButNotLongerWords) {
  struct Case {
    const char* app;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"Google Chrome", "Google Chrome", true},
      {"google chrome beta", "Google Chrome", true},
      {"Google Chromebook", "Google Chrome", false},
      {"Notes", " Notes ", true},
      {"Notesy", "Notes", false},
      {"", "Notes", false},
      {"Notes", "", false},
      {"\u00c9CRAN", "\u00e9cran", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " / " + c.name);
    EXPECT_EQ(look::veil::app_matches(c.app, c.name), c.matches);
  }
}

TEST(NeverShowNames, AnOwnerlessFrontWindowIsStillTheFrontWindow) {
  FakeSources screen;
  screen.listed = {win("", {100, 100, 600, 400}, 10)};
  auto answer = look::read_with(screen, {"", {"Notes"}, false});
  ASSERT_TRUE(answer);
  // An empty name is not the same as no name: the window was found, but its owner has none, so no
  // Never Show name can match it.
  EXPECT_EQ(answer->app, std::optional<std::string>(""));
  EXPECT_EQ(answer->lane, Lane::look);
  EXPECT_EQ(answer->reason, "no question");
}

}  // namespace
