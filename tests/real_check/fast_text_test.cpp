// The scam check reads a page's texts with shortcuts: many phrases found in one pass, plain ASCII
// lower-cased without a branch, split and scanned for numbers byte by byte, words trimmed without
// copies, counts of time looked for only around digits. These cases hold the shortcuts to the
// plain rules where they could part: overlapping and repeated occurrences, letters that are not
// ASCII next to a phrase, control characters and separators, words whose ends are not ASCII, and
// every cut of a text, each in a buffer that ends where it does.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/text.hpp"
#include "real_check/signals/signals.hpp"
#include "real_check/signals/text.hpp"

namespace {

using namespace real_check::signals;

// Every piece of a text, each copied into a buffer of its own size, so that a read past its end
// leaves the buffer (and the sanitizer sees it).
template <class Each>
void every_cut(std::string_view text, Each each) {
  for (size_t from = 0; from <= text.size(); ++from)
    for (size_t size = 0; from + size <= text.size(); ++size) {
      auto buffer = std::make_unique<char[]>(std::max<size_t>(size, 1));
      std::copy_n(text.data() + from, size, buffer.get());
      each(std::string_view(buffer.get(), size));
    }
}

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

TEST(ScamFastText, WindowScanFindsWhatEachSearchFindsInEveryCut) {
  // The scan tests a window of the first bytes at each place: phrases that share their first
  // bytes, phrases as short as the window or shorter (which shorten it), a phrase at the very end
  // of the buffer or cut by it, upper case (never matched, the phrases being lower case), bytes
  // that are not ASCII before, inside and after phrases.
  const struct {
    std::vector<std::string_view> phrases;
    std::string_view text;
  } cases[] = {
      {{"call now", "call support", "call", "cal", "all", "now"},
       "recall now, CALL NOW call support\u00e9 call\u00e9 (call) nowcall now"},
      {{"btc", "bitcoin", "bitcoin atm", "coin atm", "tc"}, "xbtc btc bitcoin atm\xff coin atmbtc"},
      {{"a a", "aa", "a"}, "xa a a aaa a\u00e9a a"},
      {{"gift card", "gift cards", "giftcard", "card"},
       "gift cards Gift card giftcard \u65e5gift card gift card\u65e5 card"},
      {{"caf\u00e9", "\u00e9t\u00e9", "\u00e9"}, "caf\u00e9s caf\u00e9 \u00e9t\u00e9\u00e9 \u00e9"},
      {{"do not close", "don't close", "do not", "no"},
       "do not closed, don't close\x01"
       "do not"},
  };
  for (const auto& c : cases) {
    const PhraseSet set(c.phrases);
    every_cut(c.text, [&](std::string_view text) {
      const PhraseSet::Found found = set.in(text);
      for (std::string_view p : c.phrases)
        ASSERT_EQ(found.has(p), has_phrase(text, p)) << "\"" << p << "\" in \"" << text << "\"";
    });
  }
}

TEST(ScamFastText, BranchFreeNormalizingKeepsThePlainRules) {
  // The rules, plainly: ASCII upper case lowered, runs of separators (control characters, the
  // blank, DEL) made one blank and dropped at both ends; "\u00c9" stands for the letters beyond
  // ASCII, lowered by the full rules.
  auto plainly = [](std::string_view text) {
    std::string out;
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b <= 0x20 || b == 0x7f) {
        pending = !out.empty();
        continue;
      }
      if (pending) out += ' ';
      pending = false;
      if (text.substr(i).starts_with("\u00c9")) {
        out += "\u00e9";
        ++i;
      } else {
        out += b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b);
      }
    }
    return out;
  };
  const std::string_view texts[] = {
      "  Do NOT\tclose\x7f\x01this  WINDOW \n",
      "\x1f \x01"
      "A\x7fz[@`{Z ",
  };
  for (std::string_view base : texts) {
    every_cut(base, [&](std::string_view text) {
      ASSERT_EQ(normalize(text), plainly(text)) << text;
      // Written after what the buffer already holds, which stays.
      std::string into = "Kept ";
      append_normalized(into, text);
      ASSERT_EQ(into, "Kept " + plainly(text)) << text;
      // A byte beyond ASCII anywhere sends the text down the full road.
      for (std::string other : {std::string(text) + "\u00c9", "\u00c9" + std::string(text),
                                std::string(text) + " \u00c9 " + std::string(text)}) {
        into = "Kept ";
        append_normalized(into, other);
        ASSERT_EQ(into, "Kept " + plainly(other)) << other;
      }
    });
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

// The first count of time as read word by word: the page's text split at every blank, each word
// trimmed of what is not a letter or digit.
std::optional<std::string> countdown_word_by_word(std::string_view all) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    const size_t blank = std::min(all.find(' ', start), all.size());
    std::u32string chars;
    for (size_t i = start; i < blank;) chars.push_back(models::text::next_char(all, i));
    while (!chars.empty() && !is_alnum(chars.back())) chars.pop_back();
    size_t lead = 0;
    while (lead < chars.size() && !is_alnum(chars[lead])) ++lead;
    std::string word;
    for (size_t k = lead; k < chars.size(); ++k) models::text::append_utf8(word, chars[k]);
    words.push_back(word);
    if (blank == all.size()) break;
    start = blank + 1;
  }
  auto among = [](std::vector<std::string_view> list, const std::string& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
  };
  for (size_t j = 0; j + 1 < words.size(); ++j) {
    const std::string& n = words[j];
    if (n.empty() || n.size() > 3 ||
        !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (!among({"hour", "hours", "second", "seconds", "minute", "minutes"}, words[j + 1])) continue;
    const bool tail = j + 2 < words.size() && among({"left", "remaining"}, words[j + 2]);
    const std::string rest = n + " " + words[j + 1] + (tail ? " " + words[j + 2] : "");
    if (j >= 2 && words[j - 1] == "in" &&
        among({"ends", "expire", "expires", "locked", "closed", "deleted", "suspended"},
              words[j - 2]))
      return words[j - 2] + " in " + rest;
    if (tail) return rest;
  }
  return std::nullopt;
}

std::string countdown_sign(const Page& page) {
  for (const Sign& s : check(page))
    if (s.kind == SignKind::countdown) return s.text;
  return "";
}

TEST(ScamFastText, CountdownFromTheDigitsReadsAsEveryWord) {
  // Only the words around digits are read: cuts that leave a number first or last, its unit or
  // its lead cut short, numbers too long, words glued to numbers, ends that are not ASCII. The
  // text is the page's title, so that no clock of the texts comes first.
  const std::string_view texts[] = {
      "Expires in 10 minutes left, 5 hours remaining",
      "locked  in 9 SECONDS (12 hours) remaining; 1234 minutes left",
      "\u00ab10 minutes\u00bb left in 7 hour remaining x10 minutes left 3 minute",
  };
  for (std::string_view base : texts) {
    every_cut(base, [&](std::string_view text) {
      const Page page{std::string(text), {}, std::nullopt, false};
      const auto phrase = countdown_word_by_word(normalize(text));
      const std::string expected = phrase
                                       ? "It says time is running out (\u201c" + clip(*phrase, 40) +
                                             "\u201d). Pressure to act fast is a common trick."
                                       : "";
      ASSERT_EQ(countdown_sign(page), expected) << text;
    });
  }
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
