#include "secrets/tokens.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
  std::mt19937 random(28);
  const std::vector<std::string> words = {
      "pass", "word", "Is", "4711", "-", "'", "data:", "token", ":", "=", "a1B2", "  ", "\t", "."};
  for (int n = 0; n < 400; ++n) {
    std::string text;
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) {
      if (n % 2 == 0) {
        text += static_cast<char>(random() % 0x80);
      } else {
        text += words[random() % words.size()];
      }
    }
    texts.push_back(std::move(text));
  }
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
