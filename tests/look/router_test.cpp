// The lanes of screen questions: from the words alone, whether the front window's text can answer
// and whether the question is about more than the front window.

#include "look/router.hpp"

#include <gtest/gtest.h>

namespace {

using look::Lane;
using look::Scope;

// Phrases that ask for the display win over words that only ask for a look: "menu bar" beats
// "point", and "whole screen" beats "colour" although it comes later in the question. Only whole
// words count, so the "red" in "bored" does not, nor does one inside single quotes.
TEST(ScreenQuestionLanes, DecideByWholeWordsAndTableOrder) {
  struct Case {
    const char* question;
    // The phrase that decided, in lower case and with a straight apostrophe however it was typed.
    // "words" means that nothing matched, and "no question" that the text holds no words.
    const char* reason;
    Lane lane;
    Scope scope;
  };
  const Case cases[] = {
      {"", "no question", Lane::look, Scope::window},
      {"?!", "no question", Lane::look, Scope::window},
      {"What does this email say?", "words", Lane::read, Scope::window},
      {"What colour is the header?", "colour", Lane::look, Scope::window},
      {"Summarise everything on my screen", "everything on my screen", Lane::look, Scope::display},
      {"Compare the other window with this one", "other window", Lane::look, Scope::display},
      {"WHERE\u2019S the Save button", "where's", Lane::look, Scope::window},
      {"I'm bored", "words", Lane::read, Scope::window},
      {"is 'red' right", "words", Lane::read, Scope::window},
      {"Point to the menu bar", "menu bar", Lane::look, Scope::display},
      {"Point to the OK button", "point", Lane::look, Scope::window},
      {"show me the red icon", "red", Lane::look, Scope::window},
      {"\u00c7a se voit? VISIBLE", "visible", Lane::look, Scope::window},
      {"what colour is my whole screen", "whole screen", Lane::look, Scope::display},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    const auto r = look::router::route(c.question);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.lane, c.lane);
    EXPECT_EQ(r.scope, c.scope);
  }
}

}  // namespace
