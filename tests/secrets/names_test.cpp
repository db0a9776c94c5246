#include "secrets/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secrets/tokens.hpp"

using Ranges = std::vector<secrets::TokenRange>;

TEST(SecretNames, WordsPhrasesAndKeywords) {
  struct Case {
    const char* text;
    Ranges names;
  } cases[] = {
      {"", {}},
      {"my password", {{1, 2}}},
      {"two passwords", {{1, 2}}},                                            // a plural
      {"\u043c\u043e\u0439 \u043f\u0430\u0440\u043e\u043b\u044c", {{1, 2}}},  // a foreign word
      {"m\u1eadt kh\u1ea9u", {{0, 2}}},                                       // a foreign phrase
      {"please sign in to the bank", {{1, 3}}},
      {"the one time code", {{1, 4}}},  // the longest phrase
      {"I log in my account", {{1, 3}}},
      {"Click the sign in the window", {}},  // "sign" as a noun
      {"the change log in my notes", {}},    // a kind of log
      {"my pass", {{1, 2}}},
      {"the pass tulip", {{1, 2}}},
      {"a mountain pass", {}},
      {"the card pin", {{2, 3}}},
      {"PIN", {{0, 1}}},
      {"a pin cushion", {}},
      {"your token", {{1, 2}}},
      {"a token gesture", {}},
      {"secret: tulip", {{0, 1}}},
      {"a secret", {}},
      {"type the secret", {{2, 3}}},
      {"code 4711", {{0, 1}}},
      {"the code is 4711", {{1, 2}}},
      {"the key is red", {}},
      {"enter the code", {{2, 3}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(secrets::secret_names(secrets::word_tokens(c.text)), c.names) << c.text;
}
