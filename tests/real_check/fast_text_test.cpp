// The scam check reads a page's texts with shortcuts: many phrases found in one pass, plain ASCII
// lower-cased, split and scanned for numbers byte by byte, words trimmed without copies. These
// cases hold the shortcuts to the plain rules where they could part: overlapping and repeated
// occurrences, letters that are not ASCII next to a phrase, control characters and separators,
// and words whose ends are not ASCII.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "real_check/signals/signals.hpp"
#include "real_check/signals/text.hpp"

namespace {

using namespace real_check::signals;

TEST(ScamFastText, OnePassFindsWhatEachSearchFinds) {
  const std::vector<std::string_view> phrases = {
      "a a",        "aa",        "call now",      "call",        "now", "gift card",
      "gift cards", "card",      "do not close",  "don't close", "365", "microsoft 365",
      "toll-free",  "caf\u00e9", "\u00e9t\u00e9", "ab"};
  const std::vector<std::string> texts = {
      "",
      "xa a a",  // the first "a a" is refused and the search goes on after it, past the second
      "a a a",
      "aaa aa",
      "recall nowhere, call now!",
      "call nowhere call now",
      "\u00e9call now",  // a letter that is not ASCII before the phrase
      "call now\u00e9",  // and after it
      "call now\u65e5 call now",
      "call now1 call now",
      "gift cards and a gift card",
      "gift cardsgift card",
      "don\u2019t close",  // not normalized here: the curly apostrophe is another phrase
      "don't close this. do not close",
      "microsoft 3655 microsoft 365",
      "toll-freeze toll-free",
      "caf\u00e9s caf\u00e9 \u00e9t\u00e9\u00e9 \u00e9t\u00e9",
      "ab\xff"
      "ab",  // a broken byte between two occurrences
      "\xe2\x82"
      "ab ab",  // a cut sequence before one
  };
  const PhraseSet set(phrases);
  for (const std::string& text : texts) {
    const PhraseSet::Found found = set.in(text);
    for (std::string_view p : phrases)
      EXPECT_EQ(found.has(p), has_phrase(text, p)) << "\"" << p << "\" in \"" << text << "\"";
    EXPECT_EQ(found.has("not in the set"), has_phrase(text, "not in the set"));
  }
}

TEST(ScamFastText, PlainAsciiReadsAsTheFullRules) {
  // Every ASCII byte, then a letter: the same through the plain road and, with a letter that is
  // not ASCII after it, through full lower-casing.
  std::string every;
  for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
  every += "X";
  EXPECT_EQ(normalize(every + "\u00c9"), normalize(every) + "\u00e9");
  EXPECT_EQ(normalize("\t Do  NOT\x7f\x01"
                      "close \n"),
            "do not close");
  EXPECT_EQ(normalize("  "), "");

  const std::vector<std::string> numbers = {
      "Call (800) 555-1234 now",
      "1-800-555-1234",
      "+44 20 7946 0958 or +1 800 555 1234",
      "8005551234",
      "(800) 555-12345",
      "$800 555 1234 and 800 555 1234x",
      "Reference 2024-11-05, order #55512, total $299.99, ticket 1234/5678.",
      "1 2 3 4 5 6 7 8 9 0 1 2",
      "800.555.1234.5",
  };
  for (const std::string& n : numbers)
    EXPECT_EQ(phone_numbers(n), phone_numbers(n + " \u00e9")) << n;
  EXPECT_EQ(phone_numbers(numbers[0]), std::vector<std::string>{"(800) 555-1234"});
  EXPECT_TRUE(phone_numbers(numbers[3]).empty());
}

TEST(ScamFastText, CountdownWordsWithEndsThatAreNotAscii) {
  auto countdown = [](std::string text) {
    const auto signs = check(Page{"", {{std::move(text), false, false}}, std::nullopt, false});
    for (const Sign& s : signs)
      if (s.kind == SignKind::countdown) return s.text;
    return std::string();
  };
  const std::string tail = "\u201d). Pressure to act fast is a common trick.";
  EXPECT_EQ(countdown("Your session \u00abexpires in 10 minutes\u00bb"),
            "It says time is running out (\u201c"
            "expires in 10 minutes" +
                tail);
  EXPECT_EQ(countdown("Only 10 minutes left\u2026 hurry"),
            "It says time is running out (\u201c"
            "10 minutes left" +
                tail);
  EXPECT_EQ(countdown("(10 minutes left)"),
            "It says time is running out (\u201c"
            "10 minutes left" +
                tail);
  EXPECT_EQ(countdown("\u00e910 minutes left"), "");  // the number keeps its letter
  EXPECT_EQ(countdown("10 minutes"), "");
}

}  // namespace
