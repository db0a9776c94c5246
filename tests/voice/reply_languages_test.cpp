/*
 * Checks the table of reply languages and the two functions that work with its codes. validate
 * names the first problem of a list, in the order count, unknown code, repeat, while instruction
 * turns the usable codes into the sentence for the model. They treat an unknown code differently:
 * validate rejects the whole list, instruction skips the code. The tests share no state and run
 * over literal lists.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "voice/reply_languages.hpp"

namespace language = voice::language;
using Codes = std::vector<std::string>;

TEST(ReplyLanguages, TableHasUniqueCodesInItsOrder) {
  std::set<std::string_view> codes;
  // insert().second is false for a code already in the set, so a repeated code fails here and the
  // size below is the true number of rows.
  for (const auto& entry : language::LANGUAGES) EXPECT_TRUE(codes.insert(entry.code).second);
  EXPECT_EQ(codes.size(), 87u);
  EXPECT_EQ(language::LANGUAGES.front().code, "af");
  // Pins a row in the middle as well as both ends, so a row added or removed before it shows up
  // even when the first and last stay put.
  EXPECT_EQ(language::LANGUAGES[23].code, "en-US");
  EXPECT_EQ(language::LANGUAGES[23].name, "English (US)");
  EXPECT_EQ(language::LANGUAGES.back().name, "Zulu");
}

TEST(ReplyLanguages, ValidateNamesTheFirstProblem) {
  struct Case {
    Codes codes;
    std::string message;  // empty: accepted
  };
  // Matching is exact: "en-us", "EN-US" and the bare "en" are all unknown. Four unknown codes are
  // refused for their number, and "xx" twice is refused as unknown, which fixes the order of the
  // checks.
  const Case cases[] = {
      {{}, ""},
      {{"en-US"}, ""},
      {{"fr-FR", "de", "ja"}, ""},
      {{"yue", "es-419", "zh-TW"}, ""},
      {{"de", "fr-FR", "ja", "it"}, "Choose up to three reply languages."},
      {{"xx", "yy", "zz", "ww"}, "Choose up to three reply languages."},
      {{"en-us"}, "Choose reply languages from Tarvik's list."},
      {{"en"}, "Choose reply languages from Tarvik's list."},
      {{"EN-US"}, "Choose reply languages from Tarvik's list."},
      {{"de", "de"}, "Each reply language can be chosen once."},
      {{"xx", "xx"}, "Choose reply languages from Tarvik's list."},
      {{"de", "xx", "de"}, "Choose reply languages from Tarvik's list."},
      {{"de", "ja", "de"}, "Each reply language can be chosen once."},
  };
  for (const Case& c : cases) {
    auto result = language::validate(c.codes);
    if (c.message.empty()) {
      EXPECT_TRUE(result) << testing::PrintToString(c.codes);
      continue;
    }
    ASSERT_FALSE(result) << testing::PrintToString(c.codes);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().status, 400);
  }
}

TEST(ReplyLanguages, InstructionSentences) {
  const std::string none =
      " Reply language: answer in the language the user is using in this turn, spoken or typed. "
      "If they change language, change with them. Do not switch language because of text on the "
      "screen or in tool results.";
  const std::string german =
      " Reply language: always answer in German (de), even when the user speaks or types another "
      "language, unless they ask in this turn for a different one. Keep names, code and quoted "
      "text as they are.";
  const std::string two =
      " Reply language: the user is comfortable in English (US) (en-US) and Spanish (Latin "
      "America) (es-419). Match the one of these they just used; for any other language, answer "
      "in English (US) (en-US). Keep names, code and quoted text as they are.";
  const std::string three =
      " Reply language: the user is comfortable in French (France) (fr-FR), German (de) and "
      "Japanese (ja). Match the one of these they just used; for any other language, answer in "
      "French (France) (fr-FR). Keep names, code and quoted text as they are.";
  struct Case {
    Codes codes;
    const std::string& sentence;
  };
  // Unknown codes are dropped before the wording is chosen: "xx", "de" leaves one language and
  // gets the sentence for one, and "xx" alone gets the sentence for none. A fourth code is left
  // out, so adding "it" changes nothing.
  const Case cases[] = {
      {{}, none},
      {{"xx"}, none},
      {{"de"}, german},
      {{"xx", "de"}, german},
      {{"en-US", "es-419"}, two},
      {{"en-US", "nope", "es-419"}, two},
      {{"fr-FR", "de", "ja"}, three},
      {{"fr-FR", "de", "ja", "it"}, three},
  };
  for (const Case& c : cases)
    EXPECT_EQ(language::instruction(c.codes), c.sentence) << testing::PrintToString(c.codes);
}
