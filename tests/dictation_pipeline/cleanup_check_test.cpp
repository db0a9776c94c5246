/*
 * Exercises the steps around a model that tidies dictated text: deciding whether a transcript is
 * worth sending, judging the reply against what was sent, and repairing punctuation and line
 * breaks the reply changed. The judge returns one byte, either the pass value or a fault code. The
 * repairs return text, and hand the reply back unchanged when it cannot be lined up with the sent
 * text.
 */
#include "dictation/pipeline/cleanup_check.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;

namespace {

// Turns a fault into the byte that check_cleanup returns, so faults and kCleanupPassed can share
// one column of the table.
uint8_t code(dp::CleanupFault f) {
  return static_cast<uint8_t>(f);
}

}  // namespace

// Length alone decides for plain text: the five-word request is sent and the four-word row is not.
// Shorter text goes only when something in it calls for work, such as a filler, "scratch that" or
// a run of number words. Punctuation without words is not sent.
TEST(CleanupGate, WorthSending) {
  struct Case {
    const char* transcript;
    bool send;
  } cases[] = {
      {"um", true},
      {"thanks so much", false},
      {"please send the file today", true},
      {"", false},
      {"  ...  ", false},
      {"Actually.", true},
      {"scratch that", true},
      {"number one two", true},
      {"four short words here", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dp::needs_model_cleanup(c.transcript), c.send) << c.transcript;
}

// Passing rows sit beside failing ones to pin the edge of a rule. Markers may change order but
// must each appear once. An opener such as "Sure" counts as an answer only if the speaker did not
// say it, and expanding "won't" to "will not" is not rewording.
TEST(CleanupCheck, EachFaultOnACraftedPair) {
  using F = dp::CleanupFault;
  const std::string hundred(100, 'a');
  // Numbers are compared by value, so "one thousand two hundred fifty" covers 1,250. A leading
  // "1." or "12." passes as list numbering, but "123." does not. Digits inside a marker do not
  // count as spoken: [[1]] in the sent text does not excuse "1 day" in the reply.
  struct Case {
    std::string sent;
    std::string reply;
    // How many [[n]] markers the sent text holds.
    size_t markers;
    uint8_t expected;
  } cases[] = {
      // Markers lost or doubled, even when everything else is fine.
      {"call [[1]] now", "Call now.", 1, code(F::MarkersLost)},
      {"call [[1]] now", "Call [[1]] [[1]] now.", 1, code(F::MarkersLost)},
      {"see [[1]] and [[2]] today", "See [[2]] and [[1]] today.", 2, dp::kCleanupPassed},
      // Length: 10 characters allow up to 25; 100 characters need at least 25.
      {"hello dear", "hello dear hello dear hel", 0, dp::kCleanupPassed},
      {"hello dear", "hello dear hello dear hell", 0, code(F::LengthOff)},
      {hundred, std::string(24, 'a'), 0, code(F::LengthOff)},
      {hundred, std::string(25, 'a'), 0, dp::kCleanupPassed},
      {"hello", "   ", 0, code(F::LengthOff)},
      // Numbers must have been said.
      {"meet at three thirty", "Meet at 3:30.", 0, dp::kCleanupPassed},
      {"twenty twenty six", "2026", 0, dp::kCleanupPassed},
      {"nineteen eighty four", "1984", 0, dp::kCleanupPassed},
      {"pay one thousand two hundred fifty dollars", "Pay 1,250 dollars.", 0, dp::kCleanupPassed},
      {"the 21st of june", "The 21st of June.", 0, dp::kCleanupPassed},
      {"a quarter past two", "2:15", 0, dp::kCleanupPassed},
      {"half past two", "2:30", 0, code(F::NewNumber)},
      {"meet at three", "Meet at 4.", 0, code(F::NewNumber)},
      {"buy milk", "1. Buy milk", 0, dp::kCleanupPassed},
      {"buy milk", "12. Buy milk", 0, dp::kCleanupPassed},
      {"buy milk", "123. Buy milk", 0, code(F::NewNumber)},
      {"see [[1]] soon", "See [[1]] soon, 1 day.", 1, code(F::NewNumber)},
      // Addresses must have been spelled out.
      {"write to jon dot smith at example dot com", "Write to jon.smith@example.com.", 0,
       dp::kCleanupPassed},
      {"go to w w w example dot org", "Go to https://www.example.org.", 0, dp::kCleanupPassed},
      {"write to jon dot smith at example dot com", "Write to jon.smith@example.com or evil.com", 0,
       code(F::NewAddress)},
      // An assistant's answer instead of the user's words.
      {"what time is the meeting", "Sure, here is the time.", 0, code(F::Answered)},
      {"sure thing see you", "Sure thing, see you.", 0, dp::kCleanupPassed},
      {"surely not", "Surely not.", 0, dp::kCleanupPassed},
      {"what is this", "Of course. This is it.", 0, code(F::Answered)},
      // Rewording.
      {"please send the report by friday morning",
       "Kindly transmit the document before Friday's sunrise.", 0, code(F::Reworded)},
      {"they won't send the weekly report before friday",
       "They will not send the weekly report before Friday.", 0, dp::kCleanupPassed},
      // A faithful clean-up.
      {"i think we should ship it on monday, right", "I think we should ship it on Monday, right?",
       0, dp::kCleanupPassed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dp::check_cleanup(c.sent, c.reply, c.markers), c.expected)
        << c.sent << " -> " << c.reply;
}

TEST(CleanupCheck, DigitNumbers) {
  using V = std::vector<std::string>;
  // A comma joins digits only when exactly three follow it: "1,250" gives 1250, but "1,25" gives 1
  // and 25. A point splits, so "3.5" gives 3 and 5.
  EXPECT_EQ(dp::digit_numbers("1,250 and 1,25 or 3.5"), (V{"1250", "1", "25", "3", "5"}));
  // Leading zeros are dropped, though "000" keeps one digit.
  EXPECT_EQ(dp::digit_numbers("007 000 12,3456 9,999"), (V{"7", "0", "12", "3456", "9999"}));
  EXPECT_TRUE(dp::digit_numbers("none").empty());
}

// The words on both sides of a semicolon are looked up in the reply, and what stands between them
// is replaced. The next word also regains its sent case: "First. Second" becomes "First; second",
// while "Two" stays capital because it was sent so. A tight hyphen, as in "X-y", is left alone.
TEST(CleanupRepairs, SemicolonsPutBack) {
  struct Case {
    const char* sent;
    const char* reply;
    const char* repaired;
  } cases[] = {
      {"first; second", "First. Second", "First; second"},
      {"I came; I saw", "I came. I saw.", "I came; I saw."},
      {"one; Two", "One. Two", "One; Two"},
      {"a; b; c", "A, b. C", "A; b; c"},
      {"a; b", "A; b", "A; b"},
      {"x; y", "X - y", "X; y"},
      {"x; y", "X -- y", "X; y"},
      {"x; y", "X y", "X; y"},
      {"x; y", "X-y", "X-y"},
      {"x; y", "Z. y", "Z. y"},
      {"no semicolon", "No semicolon.", "No semicolon."},
      // Sites are placed in order; a later pair is searched after the earlier one.
      {"go; stop. go; stop", "Go, stop. Go, stop", "Go; stop. Go; stop"},
  };
  for (const auto& c : cases) EXPECT_EQ(dp::keep_semicolons(c.sent, c.reply), c.repaired) << c.sent;
}

TEST(CleanupRepairs, BreaksPutBack) {
  EXPECT_EQ(dp::keep_breaks("a\n\nb", "A.\nB."), "A.\n\nB.");
  // Breaks are paired in order and take the sent sizes, here one newline and then two; spaces
  // around them go.
  EXPECT_EQ(dp::keep_breaks("a\nb\n\nc", "A. \n  B.\nC."), "A.\nB.\n\nC.");
  // With differing numbers of breaks there is no sure pairing, so the reply is kept as it is.
  EXPECT_EQ(dp::keep_breaks("a\n\nb", "A. B."), "A. B.");
  EXPECT_EQ(dp::keep_breaks("a\n\nb\nc", "A.\nB."), "A.\nB.");
  EXPECT_EQ(dp::keep_breaks("a b", "A.\nB."), "A.\nB.");
  EXPECT_EQ(dp::keep_breaks("a\nb", "A. \nB."), "A. \nB.");  // same sizes: left as it is
}
