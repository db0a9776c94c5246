/*
 * Exercises the text rules behind a dictation lexicon: cleaning single lines, splitting cues into
 * lower-case words, normalising longer phrase text, finding whole words and editing lists. The
 * tests pass literals to free functions and compare results, so they share no state and can run in
 * any order. A refusal is an empty optional from clean_line, but an error carrying a message
 * constant from clean_cue and clean_phrase_text.
 */
#include "dictation/lexicon/words.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dictation/lexicon/messages.hpp"

namespace lx = dictation::lexicon;
using Strings = std::vector<std::string>;

TEST(LexiconWords, CleanLineTrimsAndRefusesControlsAndLength) {
  EXPECT_EQ(lx::clean_line("  Kara  ", 60), "Kara");
  // These spaces are multi-byte in UTF-8, so trimming has to recognise characters; a byte-wise
  // ASCII trim would leave them in place.
  EXPECT_EQ(lx::clean_line("\u00a0Kara\u3000", 60), "Kara");
  EXPECT_FALSE(lx::clean_line("   ", 60));
  EXPECT_FALSE(lx::clean_line("a\tb", 60));
  EXPECT_FALSE(lx::clean_line("a\nb", 60));
  EXPECT_FALSE(lx::clean_line("a\u0085b", 60));
  EXPECT_FALSE(lx::clean_line(std::string(61, 'a'), 60));
  // Characters are counted, not bytes.
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\u00e9";
  EXPECT_EQ(lx::clean_line(accented, 60), accented);
}

TEST(LexiconWords, CleanLineKeepsOneTrimmedLineOfAtMostTheMaximum) {
  const std::string accented60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\u00e9";
    return s;
  }();
  struct Case {
    std::string text;
    size_t max;
    std::optional<std::string> expected;
  } cases[] = {
      {"  word  ", 60, "word"},
      {"\u00a0word\u2003", 60, "word"},
      {"two words", 60, "two words"},
      {"a\nb", 60, std::nullopt},
      {"a\tb", 60, std::nullopt},
      {"a\u0085b", 60, std::nullopt},
      {"a\x7f", 60, std::nullopt},
      {"", 60, std::nullopt},
      {" \t\n", 60, std::nullopt},
      {std::string(61, 'a'), 60, std::nullopt},
      {std::string(60, 'a'), 60, std::string(60, 'a')},
      {accented60, 60, accented60},
      {accented60 + "\u00e9", 60, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lx::clean_line(c.text, c.max), c.expected) << c.text;
}

TEST(LexiconWords, CueWordsAndKeys) {
  EXPECT_EQ(lx::cue_words("Sign-Off!"), (Strings{"sign", "off"}));
  // The curly apostrophe separates words while the straight one below stays inside, so the two
  // spellings split differently.
  EXPECT_EQ(lx::cue_words("don\u2019t"), (Strings{"don", "t"}));
  EXPECT_EQ(lx::cue_words("don't"), (Strings{"don't"}));
  EXPECT_EQ(lx::cue_words("\u00c9COLE 2"), (Strings{"\u00e9cole", "2"}));
  EXPECT_EQ(lx::cue_key("Sign-off!"), lx::cue_key("sign off"));
  EXPECT_EQ(lx::cue_key("--"), "");
}

TEST(LexiconWords, CueAndPhraseTextRules) {
  EXPECT_EQ(lx::clean_cue("  my sig "), "my sig");
  for (const std::string& bad : {std::string("x"), std::string("--"), std::string(61, 'a'),
                                 std::string("my\tsig"), std::string("  ")}) {
    auto r = lx::clean_cue(bad);
    // Stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), models::AppError::bad_request(lx::kBadCue));
  }
  // Both \r\n and a lone \r become \n. Trimming removes spaces and tabs but stops at a newline, so
  // the final space goes while the tab and newline before it stay.
  EXPECT_EQ(lx::clean_phrase_text(" \tBest,\r\nAnna\rK\t\n "), "Best,\nAnna\nK\t\n");
  EXPECT_EQ(lx::clean_phrase_text("\n\nlines\n"), "\n\nlines\n");
  EXPECT_EQ(lx::clean_phrase_text(std::string(4000, 'x')), std::string(4000, 'x'));
  for (const std::string& bad :
       {std::string(4001, 'x'), std::string(" \r\n \n\t"), std::string("bell\x07"),
        std::string("c1 \u0090"), std::string("")}) {
    auto r = lx::clean_phrase_text(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), models::AppError::bad_request(lx::kBadPhraseText));
  }
}

// A digit also counts as part of a word, so "kara" is not found in "kara2". A failed hit does not
// end the search: "notes and a note" still matches on its last word.
TEST(LexiconWords, HasWordNeedsBoundariesOfNonLetters) {
  struct Case {
    const char* text;
    const char* word;
    bool found;
  } cases[] = {
      {"we met at caf\u00e9 noir.", "caf\u00e9 noir", true},
      {"notes", "note", false},
      {"notes and a note", "note", true},
      {"anote-note", "note", true},  // a hyphen is a boundary
      {"it's kara's", "kara", true},
      {"\u00e9note", "note", false},  // an accented letter is not
      {"note", "", false},
      {"kara2", "kara", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lx::has_word(c.text, c.word), c.found) << c.text;
}

TEST(LexiconWords, ListRoutines) {
  Strings suppressed = {"kubernetes", " KUBERNETES ", "kubernetes-cli", "other"};
  // Matching ignores case and outer spaces but compares the whole entry, so two entries go and
  // "kubernetes-cli" stays.
  lx::unsuppress(suppressed, "Kubernetes");
  EXPECT_EQ(suppressed, (Strings{"kubernetes-cli", "other"}));

  std::vector<lx::Phrase> phrases = {
      {"a", "one", "1", 0, 0}, {"b", "two", "2", 0, 0}, {"a", "three", "3", 0, 0}};
  // The first field is compared with case, so "A" removes nothing, while "a" below removes both
  // entries that carry it.
  lx::drop_phrase(phrases, "A");
  EXPECT_EQ(phrases.size(), 3u);
  lx::drop_phrase(phrases, "a");
  ASSERT_EQ(phrases.size(), 1u);
  EXPECT_EQ(phrases[0].cue, "two");

  // Blank cells become empty strings instead of being dropped, so the other cells keep their
  // positions.
  EXPECT_EQ(lx::trim_cells({"  word ", "", "   "}), (Strings{"word", "", ""}));
}
