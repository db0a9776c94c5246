#include "agents/job/job_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/job/job_ops.hpp"

namespace job = agents::job;
using Words = std::vector<std::string>;

TEST(JobText, BoundedTidiesAndCuts) {
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
  } cases[] = {
      {"a\tb\n\nc", 10, "a b c"},
      {std::string(30, 'w'), 10, std::string(9, 'w') + "\u2026"},
      {"  keep   me  ", 10, "keep me"},
      {"one two three four", 10, "one two\u2026"},  // cut at the blank in its second half
      {"ab cdefghijkl", 10, "ab cdefgh\u2026"},     // a blank in the first half is not used
      {"a\x01"
       "b",
       10, "a b"},
      {"abc", 0, "\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // counts characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(job::bounded(c.text, c.limit), c.expected) << c.text;
}

TEST(JobText, HeldBackOverConversationTexts) {
  const std::vector<job::ConversationText> texts = {{true, "my bank password is tulip"},
                                                    {false, "Got it."}};
  EXPECT_TRUE(job::held_back("the tulip one", texts));
  EXPECT_FALSE(job::held_back("the other one", {{true, "hello"}}));
}

TEST(JobText, KeepsRule) {
  const Words words = {"tulip"};
  const Words exact = {"be quick"};
  const Words containing = {"always close the gate behind you when you leave"};
  struct Case {
    const char* rule;
    bool kept;
  } cases[] = {
      {"Pay by card", true},
      {"my pin is 4711", false},                   // a secret entry
      {"Plant the tulip bulbs", false},            // a secret word of the conversation
      {"Be  quick\u2026", false},                  // an exact text, once plain and uncut
      {"Be quicker", true},                        // exact means equal
      {"Close the gate behind you\u2026", false},  // inside a containing text
      {"Always close the gate behind you when you leave", false},  // equal counts as inside
      {"\u2026", true},                                            // nothing left to look for
  };
  for (const Case& c : cases)
    EXPECT_EQ(job::keeps_rule(c.rule, words, exact, containing), c.kept) << c.rule;
}

TEST(JobText, SplitLegacyRow) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  const std::string row = "Passed along from our conversation\nAgreed plan: Rome";
  struct Case {
    std::string text;
    Split split;
  } cases[] = {
      {"Book it", std::nullopt},
      {"Book it\nPassed along from our conversation\nAgreed plan: Rome", std::nullopt},
      {"Book it\n\n" + row, Split{{"Book it", row}}},
      {"\n\n" + row, Split{{"", row}}},
      {"a\n\n" + row + "\n\n" + row, Split{{"a", row + "\n\n" + row}}},
  };
  for (const auto& c : cases) EXPECT_EQ(job::split_legacy_row(c.text), c.split) << c.text;
}
