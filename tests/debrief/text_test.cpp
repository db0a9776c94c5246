// The debrief's text rules: one-line forms, keys, clipping, paragraphs, dates and start times.

#include "debrief/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace debrief;

TEST(DebriefText, OneLineKeyAndClip) {
  // Tabs, control characters and line breaks each count as a space, and runs of them become one.
  // The no-break space at the end is trimmed too.
  EXPECT_EQ(one_line(" a\tb\u0007c\n\n d\u00a0 "), "a b c d");
  EXPECT_EQ(key("  Send  ÄNN\nthe Sheet "), "send änn the sheet");
  // The limit counts characters, not bytes: "äöüß" is eight bytes, yet 3 keeps three letters. The
  // ellipsis comes on top of the limit, and a space left at the cut is dropped first, so "abc "
  // becomes "abc…".
  struct Case {
    std::string text;
    size_t n;
    std::string clipped;
  } cases[] = {
      {std::string(160, 'a'), 160, std::string(160, 'a')},
      {std::string(161, 'a'), 160, std::string(160, 'a') + "\u2026"},
      {"abc def", 4, "abc\u2026"},
      {"äöüß", 3, "äöü\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip(c.text, c.n), c.clipped) << c.text;
}

TEST(DebriefText, Paragraphs) {
  // Unlike one_line, a control character vanishes here without leaving a space, while a lone \r
  // becomes one. Indentation inside the text is kept.
  struct Case {
    std::string text;
    size_t limit;
    std::string cleaned;
  } cases[] = {
      {"one\n\n\n\ntwo", 100, "one\n\ntwo"},
      {"\n\n  first  \r\n  indented\r\n\r\nnext", 100, "first\n  indented\n\nnext"},
      {"a\tb\u0007c\rd", 100, "a bc d"},
      {" \n\t \n", 100, ""},
      {"abcdef", 3, "abc\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(paragraphs(c.text, c.limit), c.cleaned) << c.text;
}

TEST(DebriefText, DatesAndStartTimes) {
  for (const char* good : {"2024-02-29", "2000-02-29", "2025-05-16", "2100-12-31"})
    EXPECT_TRUE(date(good)) << good;
  // 2100 is not a leap year but 2000 is, and years outside 2000 to 2100 are refused.
  for (const char* bad : {"2100-02-29", "1999-12-31", "2101-01-01", "2025-02-29", "2025-5-14",
                          "2025-13-01", "2025-04-31", "Friday", " 2025-05-16"})
    EXPECT_FALSE(date(bad)) << bad;

  // Whole seconds are cut off and outer spaces trimmed, though date refuses them. A zone, a
  // half-written second or a one-digit hour gives nothing.
  struct Case {
    const char* text;
    std::optional<std::string> start;
  } cases[] = {
      {"2025-05-14T10:30:00", "2025-05-14T10:30"}, {" 2025-05-14T10:30 ", "2025-05-14T10:30"},
      {"2025-05-14T23:59", "2025-05-14T23:59"},    {"2025-05-14 10:30", std::nullopt},
      {"2025-05-14T9:30", std::nullopt},           {"2025-05-14T10:30Z", std::nullopt},
      {"2025-05-14T24:00", std::nullopt},          {"2025-05-14T10:60", std::nullopt},
      {"2025-05-14T10:30:0", std::nullopt},        {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(start(c.text), c.start) << c.text;
}

}  // namespace
