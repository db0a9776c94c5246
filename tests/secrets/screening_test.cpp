#include "secrets/screening.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

TEST(SecretScreening, SecretEntry) {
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
  for (const Case& c : cases) EXPECT_EQ(secrets::secret_entry(c.text), c.secret) << c.text;
}

TEST(SecretScreening, FilterSecrets) {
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
    const auto f = secrets::filter_secrets(c.text);
    EXPECT_EQ(f.text, c.filtered) << c.text;
    EXPECT_EQ(f.count, c.count) << c.text;
  }
}

// A text that was filtered before (a packet handed off again with its rows, a kept note) comes
// through unchanged: the marker is no secret value, even right after a secret's name.
TEST(SecretScreening, FilteredTextPassesTheFilterUnchanged) {
  for (const char* text : {
           "password: [secret left out] here",
           "The password is [secret left out].",
           "my PIN is [secret left out] thanks",
           "password is the [secret left out] and code [secret left out], done",
       }) {
    const auto f = secrets::filter_secrets(text);
    EXPECT_EQ(f.text, text);
    EXPECT_EQ(f.count, 0u) << text;
  }
  // Only the marker itself passes: a value glued to it is still a value.
  EXPECT_EQ(secrets::filter_secrets("password: [secret left out]x").count, 1u);
  EXPECT_EQ(secrets::filter_secrets("password: [secret left").text,
            "password: [secret left out] left");
}

TEST(SecretScreening, HoldsASecretValueWhereTheFilterLeavesOneOut) {
  std::vector<std::string> texts = {"",
                                    "nothing here",
                                    "my PIN is 4711 thanks",
                                    "password: tulip",
                                    "code 12 and 34",
                                    "use token=abc now"};
  std::mt19937 random(28);
  const std::vector<std::string> words = {"password", "pin",  "code", "is",  "the",    "4711",
                                          "12",       "+44",  "7946", ":",   "tulip",  "my",
                                          "token=x",  "it's", "a1b2", "sk-", "abcdef", "Code:"};
  for (int n = 0; n < 500; ++n) {
    std::string text;
    for (size_t i = random() % 12; i > 0; --i) text += words[random() % words.size()] + " ";
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts)
    EXPECT_EQ(secrets::holds_secret_value(text), secrets::filter_secrets(text).count > 0) << text;
}
