/*
 * Checks the removal of spoken corrections with tables that pair what was said with what
 * take_backs must leave. The first table must hold with the cleanup flag off and on. The second
 * changes text only with the flag on, and the same text must come back untouched with it off. Rows
 * where both columns are equal guard against cutting ordinary speech.
 */
#include "dictation/pipeline/take_backs.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;

namespace {

struct Case {
  const char* said;
  const char* kept;
};

}  // namespace

TEST(TakeBacks, ScratchThatInBothLevels) {
  // A cue standing as its own sentence takes the sentence before it, so "One. Two! scratch that.
  // Three" loses only "Two!". One that ends a sentence takes that sentence, back to the last stop
  // or line break.
  const Case cases[] = {
      {"Send it today. Actually wait. Scratch that. Send it tomorrow.",
       "Send it today. Send it tomorrow."},
      {"buy milk. scratch that. buy bread", "Buy bread"},
      {"buy milk scratch that buy bread", "buy milk scratch that buy bread"},
      {"I'll scratch that off the list", "I'll scratch that off the list"},
      {"buy milk scratch that", ""},
      {"Hello there. buy milk strike that", "Hello there."},
      {"buy milk scratch that Buy bread", "Buy bread"},
      {"buy milk scratch that okay buy bread", "Okay buy bread"},
      {"First line\nsecond line scratch that, third", "First line\nThird"},
      {"One. Two! scratch that. Three", "One. Three"},
      {"please scratch that, thanks", "please scratch that, thanks"},
      {"please, scratch that, thanks", "Thanks"},
  };
  for (bool cleanup_on : {false, true})
    for (const auto& c : cases) EXPECT_EQ(dp::take_backs(c.said, cleanup_on), c.kept) << c.said;
}

TEST(TakeBacks, CorrectionsOnlyWithCleanup) {
  // A value gives way only to one of its own kind, such as a day to a day.
  const Case cases[] = {
      {"meet on Monday, no, Tuesday", "meet on Tuesday"},
      {"at 3 pm actually 4 pm", "at 4 pm"},
      {"in March, I mean April", "in April"},
      {"I said no to him", "I said no to him"},
      {"call five or rather ten people", "call ten people"},
      {"Monday. No, Tuesday", "Monday. No, Tuesday"},
      {"on Monday \u2014 sorry \u2014 Friday", "on Friday"},
      {"on Monday. no Friday", "on Monday. no Friday"},
      {"order 3 make that 4 boxes", "order 4 boxes"},
      {"send it tomorrow no wait today", "send it today"},
      {"see you in May no June", "see you in May no June"},  // "may" is not a month here
      {"pick [[1]] no 2", "pick [[1]] no 2"},  // a quick-phrase marker is never replaced
      {"no Tuesday", "no Tuesday"},
      {"on Monday no", "on Monday no"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dp::take_backs(c.said, true), c.kept) << c.said;
    EXPECT_EQ(dp::take_backs(c.said, false), c.said) << c.said;
  }
}
