/*
 * Checks the handling of quick phrases from cue to stored text. Cues are found in a transcript,
 * each hit is swapped for a numbered marker, and the markers are later replaced by expansions
 * whose date and time tokens have been filled. Restoring must give no value when a marker was lost
 * or doubled, so the caller can fall back.
 */
#include "dictation/pipeline/phrases.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;

namespace {

std::vector<std::string> texts_of(std::string_view transcript,
                                  const std::vector<dp::PhraseHit>& hits) {
  std::vector<std::string> out;
  // A hit is a half-open byte range into the transcript, so the cut shows the words as spoken,
  // with their own case and any "'s".
  for (const auto& h : hits) out.emplace_back(transcript.substr(h.start, h.end - h.start));
  return out;
}

}  // namespace

TEST(FindPhrases, WholeWordsLongestThenEarliest) {
  struct Case {
    const char* transcript;
    std::vector<std::string> cues;
    std::vector<std::string> found;
    // Runs parallel to the found texts and holds positions in the cue list: "my address" is 1
    // there and beats the shorter cue at 0.
    std::vector<size_t> phrases;
  } cases[] = {
      {"thanks sig", {"sig"}, {"sig"}, {0}},
      {"Sig.", {"sig"}, {"Sig"}, {0}},
      {"send to my address", {"address", "my address"}, {"my address"}, {1}},
      {"send to my-address's", {"address", "my address"}, {"my-address's"}, {1}},
      {"my, address", {"my address"}, {}, {}},
      {"signature", {"sig"}, {}, {}},
      // Same word count at one place: the earlier cue in the lexicon wins.
      {"best wishes", {"Best Wishes", "best  wishes!"}, {"best wishes"}, {0}},
      {"a sig b sig", {"sig"}, {"sig", "sig"}, {0, 0}},
      {"punct only", {"?!", "''"}, {}, {}},
      {"don\u2019t know", {"Don't know"}, {"don\u2019t know"}, {0}},
  };
  for (const auto& c : cases) {
    auto hits = dp::find_phrases(c.transcript, c.cues);
    EXPECT_EQ(texts_of(c.transcript, hits), c.found) << c.transcript;
    std::vector<size_t> phrases;
    for (const auto& h : hits) phrases.push_back(h.phrase);
    EXPECT_EQ(phrases, c.phrases) << c.transcript;
  }
}

TEST(FindPhrases, OnlyPhrases) {
  std::vector<std::string> cues{"sig"};
  EXPECT_FALSE(dp::only_phrases("thanks sig", dp::find_phrases("thanks sig", cues)));
  EXPECT_TRUE(dp::only_phrases("Sig.", dp::find_phrases("Sig.", cues)));
  // Spaces and punctuation between hits do not count as other words, so two cues still pass. An
  // empty hit list never does, as the next check shows.
  EXPECT_TRUE(dp::only_phrases(" sig, sig! ", dp::find_phrases(" sig, sig! ", cues)));
  EXPECT_FALSE(dp::only_phrases("hello", {}));
}

TEST(ExpandTokens, DateTimeWeekdayAndBraces) {
  dp::Clock clock;
  clock.year = 2026, clock.month = 3, clock.day = 7, clock.hour = 9, clock.minute = 5;
  clock.weekday = 6;
  // Doubled braces stand for one literal brace, with or without a clock. In "{{{time}" the first
  // two give "{" and the third opens the token, hence "{09:05". Unknown or wrongly cased names
  // stay as written.
  struct Case {
    const char* text;
    const char* with_clock;
    const char* without_clock;
  } cases[] = {
      {"{date}", "2026-03-07", "{date}"},
      {"{time}", "09:05", "{time}"},
      {"Today is {weekday}", "Today is Saturday", "Today is {weekday}"},
      {"{{date}}", "{date}", "{date}"},
      {"{Date} {x} {", "{Date} {x} {", "{Date} {x} {"},
      {"a}}b{{{time}", "a}b{09:05", "a}b{{time}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dp::expand_tokens(c.text, clock), c.with_clock) << c.text;
    EXPECT_EQ(dp::expand_tokens(c.text, std::nullopt), c.without_clock) << c.text;
  }
  // Day 8 leaves 1, and 1 is Monday, which fits 6 being Saturday above.
  clock.weekday = 8;  // taken modulo 7
  EXPECT_EQ(dp::expand_tokens("{weekday}", clock), "Monday");
  EXPECT_TRUE(dp::Clock::now().has_value());
}

TEST(Placeholders, MarkersOutAndBack) {
  std::string transcript = "a sig b sig";
  auto hits = dp::find_phrases(transcript, std::vector<std::string>{"sig"});
  // Markers number the hits, not the cues: one cue said twice gives 1 and 2.
  EXPECT_EQ(dp::with_placeholders(transcript, hits), "a [[1]] b [[2]]");

  using V = std::vector<std::string>;
  // Marker n takes expansion n-1 and must occur exactly once, in any order. With one expansion, a
  // stray "[[51]]" makes the restore fail while "[[99]]" passes as plain text. Replacement goes in
  // number order, so text brought in by the first marker can supply or double the second.
  struct Case {
    const char* text;
    V expansions;
    std::optional<std::string> restored;
  } cases[] = {
      {"a [[1]] b [[2]]", {"X", "Y"}, "a X b Y"},
      {"[[2]] then [[1]]", {"X", "Y"}, "Y then X"},
      {"x [[1]] [[1]]", {"E"}, std::nullopt},
      {"x", {"E"}, std::nullopt},
      {"[[1]] [[3]]", {"E", "F"}, std::nullopt},
      {"[[1]] [[2]]", {"E"}, std::nullopt},
      {"[[1]] [[99]]", {"E"}, "E [[99]]"},
      {"[[1]] [[51]]", {"E"}, std::nullopt},
      {"[[[1]]]", {"E"}, "[E]"},
      {"[[01]] [[1]]", {"E"}, "[[01]] E"},
      {"plain [[x]]", {}, "plain [[x]]"},
      // An expansion that brings in the next marker is counted for it.
      {"[[1]]", {"[[2]]", "Z"}, "Z"},
      {"[[1]] [[2]]", {"[[2]]", "Z"}, std::nullopt},
      // Text around a replaced marker can join into a marker of its own.
      {"[[[[1]]2]]", {"", "Z"}, "Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dp::restore_placeholders(c.text, c.expansions), c.restored) << c.text;
}
