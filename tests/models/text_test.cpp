/*
 * Tests text helpers at the edges of their ranges: conversion between UTF-8 and UTF-16, character
 * classes, ASCII identifiers, lower-casing and splitting into words. Most tests walk a table whose
 * rows hold an input and the exact result, and a named or traced row identifies itself on failure.
 * Conversion is checked in both directions and again one character at a time, since offsets
 * computed from single characters must agree with whole strings. For white space and lower case,
 * ICU serves as the independent reference.
 */
#include "models/text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace mt = models::text;

namespace {

// The two strings are the same text in both encodings, so each row serves conversion in either
// direction.
struct Utf16Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Every length of UTF-8 sequence and both edges of the surrogate-pair range.
const Utf16Case kUtf16Cases[] = {
    {"empty", "", u""},
    {"ascii", "a~", u"a~"},
    {"two bytes", "\xC3\xA9", u"\u00E9"},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
    {"last of the first plane", "\xEF\xBF\xBF", std::u16string(1, char16_t{0xFFFF})},
    {"first above it", "\xF0\x90\x80\x80", std::u16string{char16_t{0xD800}, char16_t{0xDC00}}},
    {"emoji", "x\xF0\x9F\x98\x80y", std::u16string{u'x', char16_t{0xD83D}, char16_t{0xDE00}, u'y'}},
    {"last scalar", "\xF4\x8F\xBF\xBF", std::u16string{char16_t{0xDBFF}, char16_t{0xDFFF}}},
};

}  // namespace

TEST(Utf16, ConvertsBothWaysWithSurrogatePairs) {
  for (const auto& c : kUtf16Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mt::to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(mt::to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(mt::to_utf8_strict(c.utf16), c.utf8);
    // Character by character, the same units; their lengths add up, so offsets agree.
    size_t units = 0;
    std::u16string appended, one_by_one;
    // The loop has no increment because `next_char` moves `i` past the character it reads. A step
    // that failed to advance would never end.
    for (size_t i = 0; i < c.utf8.size();) {
      const char32_t ch = mt::next_char(c.utf8, i);
      // Characters above U+FFFF count as two units: "x", an emoji and "y" add up to 1 + 2 + 1 = 4.
      units += mt::utf16_length(ch);
      mt::append_utf16(appended, ch);
      one_by_one += mt::utf16_of(ch);
    }
    EXPECT_EQ(units, c.utf16.size());
    EXPECT_EQ(appended, c.utf16);
    EXPECT_EQ(one_by_one, c.utf16);
  }
}

TEST(Utf16, InvalidUtf8BecomesOneReplacementPerBadByte) {
  const char16_t r = 0xFFFD;
  // Replacement goes byte by byte, not sequence by sequence. The cut-off three-byte character
  // after `a` gives two marks, one for each byte present, and decoding resumes at the next byte,
  // so the `z` after a stray continuation byte survives.
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"stray byte", "\xFF", {r}},
      {"cut short", "a\xE2\x82", {u'a', r, r}},
      {"overlong", "\xC0\xAF", {r, r}},
      {"encoded surrogate", "\xED\xA0\x80", {r, r, r}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {r, r, r, r}},
      {"lone continuation", "\x80z", {r, u'z'}},
  };
  for (const auto& c : cases) EXPECT_EQ(mt::to_utf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf16, UnpairedSurrogatesAreReplacedOrRefused) {
  const std::string replacement = "\xEF\xBF\xBD";
  // In the last row the first high surrogate has no partner and is replaced, while the second
  // still pairs with the low one and gives the emoji. Replacing one unit must not swallow the
  // next.
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string lossy;
  } cases[] = {
      {"lone high", {char16_t{0xD800}}, replacement},
      {"lone low", {char16_t{0xDFFF}}, replacement},
      {"high at the end", {u'a', char16_t{0xD83D}}, "a" + replacement},
      {"high before a letter", {char16_t{0xD83D}, u'b'}, replacement + "b"},
      {"pair in the wrong order", {char16_t{0xDE00}, char16_t{0xD83D}}, replacement + replacement},
      {"two highs then a low",
       {char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
       replacement + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mt::to_utf8(c.utf16), c.lossy);
    // The strict form gives no partial result: one unpaired surrogate refuses the whole string.
    EXPECT_EQ(mt::to_utf8_strict(c.utf16), std::nullopt);
  }
}

TEST(Text, ControlSetsAtTheirEdges) {
  // The first three sets grow: C0 is below U+0020, the ASCII set adds U+007F, and the full set
  // adds U+0080 to U+009F. The last is the full set without tab, line feed and carriage return;
  // U+0085 stays in it. U+2028 separates lines but is in none of them.
  struct Case {
    char32_t c;
    bool c0, ascii, any, outside_text;
  } cases[] = {
      {0x00, true, true, true, true},       {0x09, true, true, true, false},
      {0x0A, true, true, true, false},      {0x0B, true, true, true, true},
      {0x0D, true, true, true, false},      {0x1F, true, true, true, true},
      {0x20, false, false, false, false},   {0x7E, false, false, false, false},
      {0x7F, false, true, true, true},      {0x80, false, false, true, true},
      {0x85, false, false, true, true},     {0x9F, false, false, true, true},
      {0xA0, false, false, false, false},   {0x2028, false, false, false, false},
      {0xFFFD, false, false, false, false}, {0x10001F, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
    EXPECT_EQ(mt::is_c0_control(c.c), c.c0);
    EXPECT_EQ(mt::is_ascii_control(c.c), c.ascii);
    EXPECT_EQ(mt::is_control(c.c), c.any);
    EXPECT_EQ(mt::is_control_except_tab_and_line_breaks(c.c), c.outside_text);
  }
}

TEST(Text, AsciiIdentifiers) {
  // The single punctuation rows are the direct neighbours of the accepted ranges: `/` and `:`
  // around the digits, `@` and `[` around the capitals, backquote and brace around the small
  // letters. An off-by-one in a range check would let one of them through.
  struct Case {
    const char* name;
    std::string text;
    // Characters allowed besides ASCII letters and digits; an empty list adds none.
    std::string_view also;
    // Both bounds are inclusive: with 2 and 3, "ab" and "abc" pass while "a" and "abcd" fail. A
    // minimum of 0 accepts the empty string.
    size_t min, max;
    bool ok;
  } cases[] = {
      {"letters, digits and the extras", "Az09_-", "_-", 1, 10, true},
      {"an extra not allowed here", "a.b", "_-", 1, 10, false},
      {"every extra counts", "a.b:c", "-.:_", 1, 10, true},
      {"no extras", "a_b", "", 1, 10, false},
      {"shortest", "ab", "", 2, 3, true},
      {"too short", "a", "", 2, 3, false},
      {"longest", "abc", "", 2, 3, true},
      {"too long", "abcd", "", 2, 3, false},
      {"empty when allowed", "", "", 0, 3, true},
      {"empty", "", "_", 1, 3, false},
      {"neighbours of the ranges", "/", "", 1, 3, false},
      {"colon", ":", "", 1, 3, false},
      {"at", "@", "", 1, 3, false},
      {"bracket", "[", "", 1, 3, false},
      {"backquote", "`", "", 1, 3, false},
      {"brace", "{", "", 1, 3, false},
      {"a NUL byte", std::string("a\0b", 3), "_-", 1, 10, false},
      {"a byte above ASCII", "\xC3\xA9", "_-", 1, 10, false},
      {"a space", "a b", "_-", 1, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mt::is_ascii_identifier(c.text, c.also, c.min, c.max), c.ok);
  }
  EXPECT_TRUE(mt::is_ascii_alnum('q'));
  EXPECT_FALSE(mt::is_ascii_alnum('-'));
  EXPECT_TRUE(mt::is_ascii_alnum('-', "+-."));
}

TEST(Text, AsciiWhiteSpaceAndLowerCaseAreTheUnicodeOnes) {
  for (char32_t c = 0; c < 0x80; ++c)
    EXPECT_EQ(mt::is_white_space(c), mt::is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  // Beyond ASCII the reference is ICU's own property; U+200B is in the list as a character that
  // looks like a space but is not white space.
  for (char32_t c : {U'\u0085', U'\u00a0', U'\u200b', U'\u2028', U'\u3000'})
    EXPECT_EQ(mt::is_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0)
        << static_cast<uint32_t>(c);
  // The full mapping of ICU itself, against which plain ASCII is lower-cased alone.
  auto full = [](const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
  };
  // The last string holds DEL and the characters just outside the two letter ranges, which must
  // come through unchanged. The explicit length keeps the NUL and the `Z` behind it in the string.
  std::vector<std::string> texts = {"", "ABC xyz", "Hello, World! 42", std::string("A\0Z", 3),
                                    "\x7f@[`{"};
  // A fixed seed gives the same 300 strings on every run, so a failure can be repeated.
  std::mt19937 random(28);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    // The length, 0 to 29, is drawn once when the loop starts; each byte then stays below 0x80 to
    // remain in ASCII.
    for (size_t i = random() % 30; i > 0; --i) text += static_cast<char>(random() % 0x80);
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) EXPECT_EQ(mt::to_lower(text), full(text)) << text;
  // Lower-casing can lengthen text: U+0130 becomes an `i` followed by a combining dot, two
  // characters for one.
  EXPECT_EQ(mt::to_lower("\u0130STANBUL \u00c9T\u00c9"), "i\u0307stanbul \u00e9t\u00e9");
}

TEST(Text, WordsAreRunsOfLettersAndNumbersLowerCased) {
  using W = std::vector<std::string>;
  // Words come out in text order with repeats kept, as the two `plan` entries show. Text without a
  // letter or number gives an empty list, not one empty word.
  struct Case {
    std::string text;
    W words;
  } cases[] = {
      {"Budget 2025.numbers", {"budget", "2025", "numbers"}},
      {"\u00C9T\u00C9-plan, plan", {"\u00E9t\u00E9", "plan", "plan"}},
      {"Save-As\u2026 (2)", {"save", "as", "2"}},
      {" -- ", {}},
      {"", {}},
      // Other numbers (a vulgar fraction, a superscript) and letter numbers (a roman numeral).
      {"Plan \u00BD x\u00B2 \u2163", {"plan", "\u00BD", "x\u00B2", "\u2173"}},
      // Vowel signs are alphabetic marks: the word is not cut at them.
      {"\u0939\u093F\u0902\u0926\u0940", {"\u0939\u093F\u0902\u0926\u0940"}},
      // The full lower-case mapping: a final capital sigma takes its final form.
      {"\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mt::collect_words(c.text), c.words) << c.text;
}
