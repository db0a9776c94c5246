#include "secrets/tokens.hpp"

#include <gtest/gtest.h>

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
