#include "secrets/tokens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "models/text.hpp"

TEST(SecretTokens, PlainWordsAndTokens) {
  EXPECT_EQ(secrets::plain_words("  it\u2019s\t\n here  "), "it's here");
  const auto tokens = secrets::word_tokens("-- Caf\u00e9, 42!");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, "Caf\u00e9");
  EXPECT_EQ(tokens[0].lower, "caf\u00e9");
  EXPECT_EQ(tokens[0].after, ", ");
  EXPECT_EQ(tokens[1].after, "!");
}

TEST(SecretTokens, PhraseAtAndAssignsAfter) {
  struct Case {
    const char* text;
    bool sign_in;               // "sign in" stands at the first token
    std::vector<bool> assigns;  // assigns_after for each token and one past the end
  } cases[] = {
      {"", false, {false}},
      {"sign in", true, {false, false, false}},
      {"sign-in", true, {false, false, false}},   // a phrase runs over '-'
      {"sign ins", true, {false, false, false}},  // the last word in the plural
      {"sign, in", false, {false, false, false}},
      {"sign", false, {false, false}},
      {"pin: 1", false, {true, false, false}},
      {"pin is", false, {true, false, false}},
      {"pin", false, {false, false}},
  };
  for (const Case& c : cases) {
    const auto tokens = secrets::word_tokens(c.text);
    const auto [at, words] = secrets::phrase_at(tokens, 0, "sign in");
    EXPECT_EQ(at, c.sign_in) << c.text;
    EXPECT_EQ(words, c.sign_in ? 2u : 0u) << c.text;
    std::vector<bool> assigns;
    for (size_t n = 0; n <= tokens.size(); ++n)
      assigns.push_back(secrets::assigns_after(tokens, n));
    EXPECT_EQ(assigns, c.assigns) << c.text;
  }
}

namespace {

// Random texts added to `texts`, each of fewer than `longest` pieces: every `bytes_every`-th of
// single bytes below `byte_bound`, the others of `pieces`.
struct RandomTexts {
  uint32_t seed;
  int count;
  size_t longest;
  int bytes_every;
  unsigned byte_bound;
  std::vector<std::string> pieces;
};

void add_random_texts(std::vector<std::string>& texts, const RandomTexts& how) {
  std::mt19937 random(how.seed);
  for (int n = 0; n < how.count; ++n) {
    std::string text;
    const size_t length = random() % how.longest;
    for (size_t i = 0; i < length; ++i) {
      if (n % how.bytes_every == 0) {
        text += static_cast<char>(random() % how.byte_bound);
      } else {
        text += how.pieces[random() % how.pieces.size()];
      }
    }
    texts.push_back(std::move(text));
  }
}

// Texts of plain ASCII, every byte below 0x80 (NUL and DEL included), and texts of the words and
// signs a conversation is made of.
std::vector<std::string> ascii_texts() {
  std::vector<std::string> texts = {
      "",
      " ",
      "a",
      "Hello, world!",
      "  two  blanks\tand\ttabs \r\n",
      "\v\f\x1c\x1d\x1e\x1f\x7f",
      std::string("nul\0inside", 10),
      "--sk-abc_123=4711::",
      "it's (quoted) \"text\"; a.b/c?d",
      "MY PIN: 4711, your code is 12-34",
  };
  add_random_texts(texts, {.seed = 28,
                           .count = 400,
                           .longest = 40,
                           .bytes_every = 2,
                           .byte_bound = 0x80,
                           .pieces = {"pass", "word", "Is", "4711", "-", "'", "data:", "token", ":",
                                      "=", "a1B2", "  ", "\t", "."}});
  return texts;
}

}  // namespace

TEST(SecretTokens, AsciiLettersAndDigitsAreTheUnicodeOnes) {
  for (char32_t c = 0; c < 0x80; ++c)
    EXPECT_EQ(secrets::is_alnum(c), secrets::is_unicode_alnum(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U'\u00aa', U'\u00b2', U'\u00bd', U'\u00d7', U'\u0661', U'\u2163', U'\u3000'})
    EXPECT_EQ(secrets::is_alnum(c), secrets::is_unicode_alnum(c)) << static_cast<uint32_t>(c);
}

TEST(SecretTokens, AsciiTextReadByItsBytesIsReadAsDecoded) {
  for (const std::string& text : ascii_texts()) {
    const secrets::Chars bytes(text);
    const secrets::Chars decoded = secrets::Chars::decoded(text);
    ASSERT_EQ(bytes.size(), decoded.size()) << text;
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], decoded[i]) << text << " @" << i;
    for (size_t from = 0; from <= bytes.size(); ++from)
      for (size_t to = from; to <= bytes.size(); to += 3)
        EXPECT_EQ(bytes.text(from, to), decoded.text(from, to)) << text;
  }
}

TEST(SecretTokens, AsciiTextIsTrimmedAsItsDecodedCharactersAre) {
  for (const std::string& text : ascii_texts()) {
    const secrets::Chars decoded = secrets::Chars::decoded(text);
    size_t a = 0;
    size_t b = decoded.size();
    while (a < b && !secrets::is_unicode_alnum(decoded[a])) ++a;
    while (b > a && !secrets::is_unicode_alnum(decoded[b - 1])) --b;
    const std::string trimmed = decoded.text(a, b);
    EXPECT_EQ(secrets::trim_non_alnum_ascii(text), trimmed) << text;
    EXPECT_EQ(secrets::trim_non_alnum(text), trimmed) << text;
    std::string owned;
    EXPECT_EQ(secrets::trim_non_alnum(text, owned), trimmed) << text;
  }
  std::string owned;
  EXPECT_EQ(secrets::trim_non_alnum("\u00bf\u00bfCaf\u00e9?", owned), "Caf\u00e9");
  EXPECT_EQ(owned, "Caf\u00e9");
}

TEST(SecretTokens, WordCountIsTheNumberOfTokens) {
  auto texts = ascii_texts();
  texts.insert(texts.end(), {"Caf\u00e9 \u00fcber 42", "\u0661\u0662 \u00bd x",
                             "a\xff"
                             "b"});
  for (const std::string& text : texts)
    EXPECT_EQ(secrets::word_count(text), secrets::word_tokens(text).size()) << text;
}

TEST(SecretTokens, PlainWordsJoinThePiecesBetweenWhiteSpace) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f ", ""},
      {"a  b\tc\n\nd", "a b c d"},
      {"\x1c"
       "a\x1f",
       "\x1c"
       "a\x1f"},  // information separators are no White_Space
      {"a\u00a0b\u2003c\u3000d", "a b c d"},
      {"a\u200bb", "a\u200bb"},  // a zero-width space is none either
      {"it\u2019s \u2019", "it's '"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(secrets::plain_words(c.text), c.plain) << c.text;
}

namespace {

// Texts of ASCII mixed with what lies beyond it: letters and digits of other scripts, curly
// apostrophes, no-break, wide and zero-width spaces, U+FFFD itself, and malformed UTF-8 (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, bytes no UTF-8 has).
std::vector<std::string> mixed_texts() {
  std::vector<std::string> texts = {
      "",
      "\u00a0",
      "\u2019",
      "Caf\u00e9 \u00fcber 42",
      "\u00bf\u00bfCaf\u00e9?",
      "it\u2019s\u00a0here\u2003and\u3000there\u200bnow\u2028\u0085end",
      "\u5bc6\u7801\u662f1234 \u043f\u0430\u0440\u043e\u043b\u044c: \u0661\u0662 \u00bd",
      "a\xff"
      "b",
      "\xc3(x",
      "pin\xe2\x80 4711",
      "\xed\xa0\x80x\xc0\xaf",
      "\xef\xbf\xbd\xef\xbf\xbdword\xef\xbf\xbd",
      "\xf0\x9f\x98\x80 \U0001F600 x\xf0\x9f\x98",
  };
  add_random_texts(
      texts, {.seed = 29,
              .count = 600,
              .longest = 30,
              .bytes_every = 3,
              .byte_bound = 0x100,
              .pieces = {"Pass",        "word",   "IS",       "4711",         "-",        "'",
                         ":",           "=",      " ",        "  ",           "\t",       "\n",
                         ".",           "!",      "(",        "\u00e9",       "\u00c9",   "\u00df",
                         "\u0130",      "\u212a", "\u00a0",   "\u2003",       "\u3000",   "\u200b",
                         "\u2019",      "\u2018", "\u2014",   "\u5bc6",       "\u0661",   "\u00bd",
                         "\xff",        "\xc3",   "\xe2\x80", "\xed\xa0\x80", "\xc0\xaf", "\x80",
                         "\xef\xbf\xbd"}});
  return texts;
}

// The tokens as the text's decoded characters give them: each run of letters and digits, fully
// lower-cased, with the characters up to the next run (a malformed byte read as U+FFFD).
std::vector<secrets::WordToken> decoded_tokens(const std::string& text) {
  const secrets::Chars cs = secrets::Chars::decoded(text);
  std::vector<secrets::WordToken> out;
  size_t i = 0;
  while (i < cs.size() && !secrets::is_unicode_alnum(cs[i])) ++i;
  while (i < cs.size()) {
    size_t j = i;
    while (j < cs.size() && secrets::is_unicode_alnum(cs[j])) ++j;
    size_t k = j;
    while (k < cs.size() && !secrets::is_unicode_alnum(cs[k])) ++k;
    const std::string word = cs.text(i, j);
    out.push_back({models::text::to_lower(word), word, cs.text(j, k)});
    i = k;
  }
  return out;
}

// The decoded characters between white space, joined with single blanks, with \u2019 made plain.
std::string decoded_plain_words(const std::string& text) {
  const secrets::Chars cs = secrets::Chars::decoded(text);
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < cs.size(); ++i) {
    if (models::text::is_unicode_white_space(cs[i])) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    models::text::append_utf8(out, cs[i] == U'\u2019' ? U'\'' : cs[i]);
  }
  return out;
}

}  // namespace

TEST(SecretTokens, TokensAreTheRunsOfTheDecodedCharacters) {
  auto texts = ascii_texts();
  const auto mixed = mixed_texts();
  texts.insert(texts.end(), mixed.begin(), mixed.end());
  for (const std::string& text : texts) {
    const auto expected = decoded_tokens(text);
    const auto tokens = secrets::word_tokens(text);
    ASSERT_EQ(tokens.size(), expected.size()) << text;
    for (size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].text, expected[i].text) << text << " #" << i;
      EXPECT_EQ(tokens[i].lower, expected[i].lower) << text << " #" << i;
      EXPECT_EQ(tokens[i].after, expected[i].after) << text << " #" << i;
    }
    EXPECT_EQ(secrets::word_count(text), expected.size()) << text;
    // Appended after tokens of another text, which stay as they were.
    std::vector<secrets::WordToken> appended = {{"x", "X", "!"}};
    secrets::append_word_tokens(text, appended);
    ASSERT_EQ(appended.size(), expected.size() + 1) << text;
    EXPECT_EQ(appended[0].after, "!") << text;
    if (!expected.empty()) {
      EXPECT_EQ(appended.back().after, expected.back().after) << text;
    }
  }
}

TEST(SecretTokens, PlainWordsAreTheDecodedPiecesJoined) {
  auto texts = ascii_texts();
  const auto mixed = mixed_texts();
  texts.insert(texts.end(), mixed.begin(), mixed.end());
  for (const std::string& text : texts)
    EXPECT_EQ(secrets::plain_words(text), decoded_plain_words(text)) << text;
}

TEST(SecretTokens, TextBeyondAsciiIsTrimmedAsItsDecodedCharactersAre) {
  for (const std::string& text : mixed_texts()) {
    const secrets::Chars decoded = secrets::Chars::decoded(text);
    size_t a = 0;
    size_t b = decoded.size();
    while (a < b && !secrets::is_unicode_alnum(decoded[a])) ++a;
    while (b > a && !secrets::is_unicode_alnum(decoded[b - 1])) --b;
    const std::string trimmed = decoded.text(a, b);
    EXPECT_EQ(secrets::trim_non_alnum(text), trimmed) << text;
    std::string owned;
    EXPECT_EQ(secrets::trim_non_alnum(text, owned), trimmed) << text;
  }
}

TEST(SecretTokens, CaseFreeComparisonsAreThoseOfTheLowerCasedText) {
  auto texts = ascii_texts();
  const auto mixed = mixed_texts();
  texts.insert(texts.end(), mixed.begin(), mixed.end());
  for (const std::string& text : texts) {
    const std::string lower = models::text::to_lower_ascii(text);
    for (size_t n : {size_t{0}, std::min<size_t>(1, text.size()), text.size() / 2, text.size()}) {
      // The text's own first bytes lower-cased, and the same with one byte changed.
      std::string word = lower.substr(0, n);
      EXPECT_TRUE(secrets::starts_with_lower(text, word)) << text;
      EXPECT_EQ(secrets::equals_lower(text, word), n == text.size()) << text;
      if (!word.empty()) {
        word.back() = word.back() == 'a' ? 'b' : 'a';
        EXPECT_EQ(secrets::starts_with_lower(text, word), lower.starts_with(word)) << text;
        EXPECT_EQ(secrets::equals_lower(text, word), lower == word) << text;
      }
    }
  }
  EXPECT_TRUE(secrets::equals_lower("PaSsWoRd", "password"));
  EXPECT_FALSE(secrets::equals_lower("password", "PASSWORD"));  // only the text is lower-cased
  EXPECT_FALSE(secrets::equals_lower("\u00c9T\u00c9", "\u00e9t\u00e9"));  // A to Z only
  EXPECT_FALSE(secrets::starts_with_lower("pin", "pin:"));
}
