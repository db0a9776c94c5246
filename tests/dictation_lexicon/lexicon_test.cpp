/*
 * Checks the lexicon as a plain value, with no store and no disk. File text goes through the
 * parser, which answers a version and a lexicon or refuses the file as a whole, and a separate
 * step then cuts the lists to their limits. Hints, known words and suppressed words are asked of
 * lexicons filled by hand, where list order, use counts and times can be set freely.
 */
#include "dictation/lexicon/lexicon.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lx = dictation::lexicon;

namespace {

// The record has every field, so it does not lean on the defaults. word_json(3, false, 0, 0) has
// the id "id3" and the text "w3".
std::string word_json(int i, bool starred, uint32_t uses, uint64_t added) {
  return R"({"id":"id)" + std::to_string(i) + R"(","text":"w)" + std::to_string(i) +
         R"(","starred":)" + (starred ? "true" : "false") + R"(,"uses":)" + std::to_string(uses) +
         R"(,"source":"manual","addedAt":)" + std::to_string(added) + "}";
}

// The id is made from the text, so distinct texts also have distinct ids.
lx::Word word(std::string text, bool starred = false, uint32_t uses = 0, uint64_t added = 0) {
  return {"id-" + text, text, starred, uses, lx::Source::manual, added};
}

}  // namespace

TEST(LexiconFile, ReadsRecordsWithDefaultsAndIgnoresUnknownKeys) {
  // The word leaves out starred and uses, which then read as false and 0. The keys "extra" and
  // "future" are passed over, both inside a record and at the top.
  auto file = lx::parse_lexicon_file(R"({
    "version": 1,
    "words": [{"id":"a","text":"Kubernetes","source":"learned","addedAt":5,"extra":[1]}],
    "fixes": [{"id":"b","heard":"jon","write":"John","source":"imported","addedAt":6}],
    "phrases": [{"id":"c","cue":"my sig","text":"Best,\nAnna","addedAt":7}],
    "suppressed": ["teh"],
    "legacyMigrated": true,
    "future": {"x": 1}
  })");
  ASSERT_TRUE(file) << file.error().text();
  const lx::Lexicon& lex = file->lexicon;
  ASSERT_EQ(lex.words.size(), 1u);
  EXPECT_EQ(lex.words[0].text, "Kubernetes");
  EXPECT_FALSE(lex.words[0].starred);
  EXPECT_EQ(lex.words[0].uses, 0u);
  EXPECT_EQ(lex.words[0].source, lx::Source::learned);
  EXPECT_EQ(lex.words[0].added_at, 5u);
  ASSERT_EQ(lex.fixes.size(), 1u);
  EXPECT_EQ(lex.fixes[0].write, "John");
  EXPECT_EQ(lex.fixes[0].source, lx::Source::imported);
  ASSERT_EQ(lex.phrases.size(), 1u);
  EXPECT_EQ(lex.phrases[0].text, "Best,\nAnna");
  EXPECT_EQ(lex.phrases[0].uses, 0u);
  EXPECT_EQ(lex.suppressed, (std::vector<std::string>{"teh"}));
  EXPECT_TRUE(lex.legacy_migrated);
}

// The version has to be present but its value is only reported: 7 loads just as 1 does.
TEST(LexiconFile, MissingListsAreEmptyAndAnyVersionLoads) {
  auto file = lx::parse_lexicon_file(R"({"version":7})");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->version, 7u);
  EXPECT_TRUE(file->lexicon.words.empty());
  EXPECT_TRUE(file->lexicon.phrases.empty());
  EXPECT_FALSE(file->lexicon.legacy_migrated);
}

TEST(LexiconFile, UnreadableFiles) {
  const char* bad[] = {
      R"({})",                                                                      // no version
      R"({"version":1,"fixes":[{"id":"b","heard":"a","write":"b","addedAt":1}]})",  // no source
      R"({"version":1,"words":[{"id":"a","text":"x","source":"typed","addedAt":1}]})",
      R"({"version":1,"words":[{"id":"a","text":"x","source":"manual","addedAt":-1}]})",
      R"({"version":1,"words":[{"id":"a","text":"x","source":"manual","addedAt":1,"uses":4294967296}]})",
      R"({"version":1,"phrases":[{"id":"a","cue":"x","addedAt":1}]})",
      R"({"version":1,"version":1})",
      R"({"version":1,"words":[{"id":"a","id":"b","text":"x","source":"manual","addedAt":1}]})",
      R"({"version":1,"suppressed":[1]})",
      R"({"version":1} trailing)",
      R"([1])",
  };
  // One bad record makes the whole file unreadable; nothing is kept from its good parts. The uses
  // value 4294967296 is one more than 32 bits hold, and a key given twice is refused at the top as
  // well as inside a record.
  for (const char* text : bad) EXPECT_FALSE(lx::parse_lexicon_file(text)) << text;
}

TEST(LexiconFile, LoadKeepsTheFirstEntriesWithinLimits) {
  std::string json = R"({"version":1,"words":[)";
  for (int i = 0; i < 1200; ++i) json += (i ? "," : "") + word_json(i, false, 0, 0);
  json += R"(],"suppressed":[)";
  for (int i = 0; i < 501; ++i) json += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
  json += "]}";
  auto file = lx::parse_lexicon_file(json);
  ASSERT_TRUE(file);
  // Parsing and cutting are two steps, so a caller has to apply the limits itself. The cut keeps
  // the front of each list: w0 to w999 of 1,200 words and s0 to s499 of 501 suppressed texts.
  lx::Lexicon lex = lx::within_limits(std::move(file->lexicon));
  ASSERT_EQ(lex.words.size(), 1000u);
  EXPECT_EQ(lex.words.back().text, "w999");
  EXPECT_EQ(lex.suppressed.size(), 500u);
  EXPECT_EQ(lex.suppressed.back(), "s499");
}

TEST(Lexicon, HintsRankStarredThenUsesThenNewer) {
  lx::Lexicon lex;
  EXPECT_TRUE(lex.hints().empty());
  lex.words = {word("old", false, 3, 1), word("tie-a", false, 3, 2), word("tie-b", false, 3, 2),
               word("popular", false, 100, 0), word("star", true, 0, 0)};
  // The star wins with no uses at all, then 100 uses beat 3. Among the three words with 3 uses,
  // time 2 comes before time 1, and the two full ties keep their order in the list.
  EXPECT_EQ(lex.hints(), (std::vector<std::string>{"star", "popular", "tie-a", "tie-b", "old"}));
  lex.words.clear();
  // All 60 have equal uses, so the time alone ranks them: w59 comes first and the ten oldest fall
  // outside the 50 hints.
  for (int i = 0; i < 60; ++i) lex.words.push_back(word("w" + std::to_string(i), false, 0, i));
  auto hints = lex.hints();
  ASSERT_EQ(hints.size(), 50u);
  EXPECT_EQ(hints.front(), "w59");
}

TEST(Lexicon, KnowsAndSuppressedCompareFoldedForms) {
  lx::Lexicon lex;
  lex.words = {word("Kubernetes")};
  lex.fixes = {{"f", "chat gpt", "ChatGPT", lx::Source::manual, 0}};
  // Stored texts are folded for the comparison too, so the blanks and the capital here do not
  // matter. The text asked about is not cut to 100 characters, which is why 150 of them do not
  // match.
  lex.suppressed = {std::string(100, 'x'), "  \u00c9cole "};
  EXPECT_TRUE(lex.knows("  kubernetes\t"));
  EXPECT_TRUE(lex.knows("CHATGPT"));
  EXPECT_FALSE(lex.knows("chat gpt"));  // the heard form does not count
  EXPECT_FALSE(lex.knows("kubernetes-cli"));
  EXPECT_TRUE(lex.is_suppressed("\u00e9COLE"));
  EXPECT_TRUE(lex.is_suppressed(std::string(100, 'X')));
  EXPECT_FALSE(lex.is_suppressed(std::string(150, 'x')));
  // Folding trims the no-break space like other blanks and lowers the letters, but leaves the
  // sharp s alone instead of turning it into "ss".
  EXPECT_EQ(lx::fold(" \u00a0Stra\u00dfe\n"), "stra\u00dfe");
}

TEST(Lexicon, SourceWords) {
  // Each source has to survive being written and read back. Spellings are matched with their
  // letter case, so "Manual" is no source.
  for (auto s :
       {lx::Source::manual, lx::Source::learned, lx::Source::imported, lx::Source::migrated})
    EXPECT_EQ(models::json::from_spelling<lx::Source>(models::json::spelling(s)), s);
  EXPECT_FALSE(models::json::from_spelling<lx::Source>("Manual"));
}
