/*
 * Checks the replacement of heard words by their written forms. Matching ignores case and takes
 * whole words, while addresses, links and paired backticks stay as they are. Text that no fix
 * matches must come back unchanged.
 */
#include "dictation/pipeline/fixes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dp = dictation::pipeline;

TEST(LexiconFixes, WholeWordsOutsideProtectedRanges) {
  using Fixes = std::vector<std::pair<std::string, std::string>>;
  const Fixes chat{{"chat gpt", "ChatGPT"}};
  const Fixes jon{{"jon", "John"}};
  // The longer match wins although it is listed second: "in new york" gives "New York", not "new
  // Yorck".
  const Fixes york{{"york", "Yorck"}, {"new york", "New York"}};
  // A hyphen may stand between the words of a heard form, but a comma or tab may not. A lone
  // backtick protects nothing.
  struct Case {
    const char* text;
    const Fixes* fixes;
    const char* fixed;
  } cases[] = {
      {"ask chat gpt now", &chat, "ask ChatGPT now"},
      {"ask chat-gpt", &chat, "ask ChatGPT"},
      {"ask chat, gpt", &chat, "ask chat, gpt"},
      {"ask chat\tgpt", &chat, "ask chat\tgpt"},
      {"ask Chat GPT's answer", &chat, "ask ChatGPT's answer"},
      {"jon's car", &jon, "John's car"},
      {"jon\u2019s car", &jon, "John\u2019s car"},
      {"Jon and JON", &jon, "John and John"},
      {"jonathan", &jon, "jonathan"},
      {"in new york", &york, "in New York"},
      {"york and new york", &york, "Yorck and New York"},
      {"mail jon@example.com now", &jon, "mail jon@example.com now"},
      {"see https://jon.dev/jon or jon.io, jon", &jon, "see https://jon.dev/jon or jon.io, John"},
      {"run `jon` then jon", &jon, "run `jon` then John"},
      {"a ` jon", &jon, "a ` John"},
      {"`a` jon `jon`", &jon, "`a` John `jon`"},
  };
  for (const auto& c : cases) EXPECT_EQ(dp::apply_fixes(c.text, *c.fixes), c.fixed) << c.text;
}

TEST(LexiconFixes, NoFixesGiveTheTextByteForByte) {
  const std::string text = "  odd \xff bytes\tand  spaces \n";
  EXPECT_EQ(dp::apply_fixes(text, {}), text);
  // A heard form of punctuation alone has no word to match, so even the invalid byte and the odd
  // spacing survive.
  std::vector<std::pair<std::string, std::string>> empty_heard{{"!!", "x"}};
  EXPECT_EQ(dp::apply_fixes(text, empty_heard), text);
}
