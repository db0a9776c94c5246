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

TEST(JobText, PlainWordsAndTokens) {
  EXPECT_EQ(job::plain_words("  it\u2019s\t\n here  "), "it's here");
  const auto tokens = job::word_tokens("-- Caf\u00e9, 42!");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text, "Caf\u00e9");
  EXPECT_EQ(tokens[0].lower, "caf\u00e9");
  EXPECT_EQ(tokens[0].after, ", ");
  EXPECT_EQ(tokens[1].after, "!");
}

TEST(JobText, SecretEntry) {
  struct Case {
    const char* text;
    bool secret;
  } cases[] = {
      {"", false},
      {"   \t", false},
      {"the password opens the vault", true},
      {"please sign in to the bank", true},
      {"Click the sign in button.", false},
      {"Click the sign in button", true},
      {"type in 4711", true},
      {"type in 47", false},
      {"meet at 10:30 on 2024-05-17", false},
      {"the order has 12345 items", false},
      {"call 123456 now", true},
      {"my pin is 4711", true},
      {"a cards number", false},
      {"two card numbers", true},
      {"Book a table for four", false},
      {"token=abc", true},
      {"Find flights to Rome", false},
      {"\u043c\u043e\u0439 \u043f\u0430\u0440\u043e\u043b\u044c", true},  // a foreign word
      {"see https://user:hunter2@example.com/x", true},
      {"open https://example.com/?token=abc", true},
      {"mail jane@example.com today", false},
      {"p@ssword", true},
  };
  for (const Case& c : cases) EXPECT_EQ(job::secret_entry(c.text), c.secret) << c.text;
}

TEST(JobText, ShapesOfPieces) {
  struct Case {
    const char* piece;
    bool secret_shaped;
    bool token_shaped;
  } cases[] = {
      {"p@ss", true, false},
      {"jane@example.com", false, false},
      {"US$1,000", false, false},
      {"a1b2c3d4e5f6g7h8i9j0", true, true},  // 20 letters and digits
      {"docs/intro/setup/page2/more", false, false},
      {"docs/intro/setup/guide2024", true, false},  // a code run, though a path
      {"sk-abcdefghij12", true, true},
      {"data:image/png;base64,AAAA", true, true},
      {"python3", false, false},
      {"4k", false, false},
      {"100mbps", false, false},
      {"ab12cd", true, false},
      {"room101", false, false},
      {"abcdefghijklmnopqrstuvwxyzABCDEF", true, false},  // 32 with a capital after the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job::secret_shaped(c.piece), c.secret_shaped) << c.piece;
    EXPECT_EQ(job::token_shaped(c.piece), c.token_shaped) << c.piece;
  }
}

TEST(JobText, NumberDigits) {
  struct Case {
    const char* piece;
    size_t digits;
  } cases[] = {
      {"+44", 2}, {"2024-05-17", 0}, {"123-4567", 7}, {"12a", 0}, {"+", 0}, {"42.!", 2}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(job::number_digits(c.piece), c.digits) << c.piece;
}

TEST(JobText, FilterSecrets) {
  struct Case {
    const char* text;
    const char* filtered;
    uint32_t count;
  } cases[] = {
      {"", "", 0},
      {"please call +44 20 7946 0958", "please call [secret left out]", 1},
      {"my PIN is 4711 thanks", "my PIN is [secret left out] thanks", 1},
      {"password tulip here", "password tulip here", 0},
      {"password: tulip here", "password: [secret left out] here", 1},
      {"password is the tulip", "password is the [secret left out]", 1},
      {"use token=abc now", "use [secret left out] now", 1},
      {"code 12 and 34", "code [secret left out] and 34", 1},
      {"nothing  here", "nothing  here", 0},
  };
  for (const Case& c : cases) {
    const auto f = job::filter_secrets(c.text);
    EXPECT_EQ(f.text, c.filtered) << c.text;
    EXPECT_EQ(f.count, c.count) << c.text;
  }
}

// A text that was filtered before (a packet handed off again with its rows, a kept note) comes
// through unchanged: the marker is no secret value, even right after a secret's name.
TEST(JobText, FilteredTextPassesTheFilterUnchanged) {
  for (const char* text : {
           "password: [secret left out] here",
           "The password is [secret left out].",
           "my PIN is [secret left out] thanks",
           "password is the [secret left out] and code [secret left out], done",
       }) {
    const auto f = job::filter_secrets(text);
    EXPECT_EQ(f.text, text);
    EXPECT_EQ(f.count, 0u) << text;
  }
  // Only the marker itself passes: a value glued to it is still a value.
  EXPECT_EQ(job::filter_secrets("password: [secret left out]x").count, 1u);
  EXPECT_EQ(job::filter_secrets("password: [secret left").text, "password: [secret left out] left");
}

TEST(JobText, SecretWordsOfAConversation) {
  struct Case {
    const char* name;
    Words messages;
    Words words;
  } cases[] = {
      {"value after the name", {"my bank password is tulip"}, {"tulip"}},
      {"value before the name", {"tulip is my password"}, {"tulip"}},
      {"a short reply to a naming message",
       {"the site asks for a verification code", "blue kite"},
       {"blue", "kite"}},
      {"a long reply gives only its numbers",
       {"the site asks for a verification code", "it says 4711 red green blue kite"},
       {"4711"}},
      {"a compound foreign word", {"\u5bc6\u7801\u662f"}, {"\u5bc6\u7801\u662f"}},
      {"nothing secret", {"book a table", "for four"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(job::secret_words_of(c.messages), c.words) << c.name;
}

TEST(JobText, MentionsAny) {
  struct Case {
    const char* text;
    Words words;
    bool mentions;
  } cases[] = {
      {"plant a tulip", {"tulip"}, true},
      {"plant tulips", {"tulip"}, false},         // five letters: whole tokens only
      {"plant sunflowers", {"sunflower"}, true},  // longer words also inside other words
      {"mail a@b.c now", {"a@b.c"}, true},
      {"nothing", {}, false},
      {"Plant A TULIP", {"tulip"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(job::mentions_any(c.text, c.words), c.mentions) << c.text;
}

TEST(JobText, HeldBack) {
  const Words convo = {"my bank password is tulip", "thanks", "sure"};
  struct Case {
    const char* name;
    const char* text;
    size_t count;
    bool held;
  } cases[] = {
      {"no earlier messages, ordinary text", "water the tulip", 0, false},
      {"no earlier messages, secret text", "my pin is 4711", 0, true},
      {"the message before is a secret entry", "ok", 1, true},
      {"two messages back is a secret entry", "ok", 2, true},
      {"three back holds back only by its words", "ok", 3, false},
      {"three back, mentioning its word", "use tulip", 3, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(job::held_back_after(c.text, convo, c.count), c.held) << c.name;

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
