#include "secrets/secret_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Words = std::vector<std::string>;

TEST(SecretWords, SecretWordsOfAConversation) {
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
  for (const Case& c : cases) EXPECT_EQ(secrets::secret_words_of(c.messages), c.words) << c.name;
}

TEST(SecretWords, MentionsAny) {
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
  for (const Case& c : cases)
    EXPECT_EQ(secrets::mentions_any(c.text, c.words), c.mentions) << c.text;
}

TEST(SecretWords, HeldBack) {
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
    EXPECT_EQ(secrets::held_back_after(c.text, convo, c.count), c.held) << c.name;
}
