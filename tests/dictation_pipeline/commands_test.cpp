/*
 * Exercises the step that turns spoken commands, such as "comma" or "new paragraph", into the
 * characters they name. The tests feed tables of said and written text through one helper, with a
 * flag choosing code mode or prose. Many rows expect no change, because the same words also occur
 * as ordinary language and the surrounding text has to decide.
 */
#include "dictation/pipeline/commands.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;

namespace {

struct Case {
  const char* said;
  const char* written;
};

// The "[code]" prefix tells the two modes apart in a failure message, since one table may run in
// both.
void expect_all(const std::vector<Case>& cases, bool code) {
  for (const auto& c : cases)
    EXPECT_EQ(dp::spoken_commands(c.said, code), c.written) << (code ? "[code] " : "") << c.said;
}

}  // namespace

TEST(SpokenCommands, PunctuationAndBreaksInEveryMode) {
  // A mark attaches to the word before it, and a sentence end or line break capitalises the next
  // word. A spoken comma replaces a full stop already there, so "done. comma next" gives "done,
  // next", but the dot of an abbreviation survives: "Dr. comma" gives "Dr.,".
  std::vector<Case> cases = {
      {"hello comma world period", "hello, world."},
      {"comma is a punctuation mark", "comma is a punctuation mark"},
      {"the oxford comma", "the oxford comma"},
      {"Dear Anna colon new line thanks", "Dear Anna:\nThanks"},
      {"first point period new paragraph second point", "first point.\n\nSecond point"},
      {"is it done question mark yes exclamation point", "is it done? Yes!"},
      {"wow exclamation mark", "wow!"},
      {"one full stop two", "one. Two"},
      {"first semicolon second semi colon third", "first; second; third"},
      {"Dr. comma", "Dr.,"},
      {"done. comma next", "done, next"},
      {"U.S. comma then", "U.S., then"},
      {"option b. comma c", "option b., c"},
      {"not a. comma b", "not a. comma b"},
      {"wait... comma then", "wait..., then"},
      {"so, comma next", "so, next"},
      {"a new line new line b", "a\n\nB"},
      {"end new line", "end\n"},
      {"New  line hello", "\nHello"},
      {"x comma - y", "x, - y"},
      // What a gap after spoken punctuation ends with stays glued to the next word.
      {"see comma [[1]] and", "see, [[1]] and"},
      {"hello comma (aside) there", "hello, (aside) there"},
      {"he said comma \"hi\"", "he said, \"hi\""},
  };
  expect_all(cases, false);
  // The same table again, because code mode must not alter these results.
  expect_all(cases, true);
}

TEST(SpokenCommands, PeriodInContext) {
  // The word stays when it reads as a noun, as in "the grace period ends". "the Jurassic period"
  // keeps it when more text follows, but at the very end it becomes a full stop. If the text
  // already has a comma, a lower-case next word can also keep it: "Yes, we are done period thanks"
  // is unchanged, while "Yes, we rested period Thanks" gets its stop.
  expect_all(
      {
          {"the grace period ends", "the grace period ends"},
          {"in the Jurassic period dinosaurs lived", "in the Jurassic period dinosaurs lived"},
          {"during Cretaceous period dinosaurs lived", "during Cretaceous period dinosaurs lived"},
          {"done period thanks", "done. Thanks"},
          {"the Jurassic period", "the Jurassic."},
          {"a trial period", "a trial period"},
          {"period at the start", "period at the start"},
          {"my period of study", "my period of study"},
          {"we are done period Then more", "we are done. Then more"},
          {"Yes, we are done period thanks", "Yes, we are done period thanks"},
          {"Yes, we rested period Thanks", "Yes, we rested. Thanks"},
          {"Yes we rested period thanks", "Yes we rested. Thanks"},
          {"so I period and", "so I. And"},
      },
      false);
}

TEST(SpokenCommands, QuotesAndParentheses) {
  // An opening command needs a matching close, so "quote hello" stays as said, and a sentence end
  // between the two parentheses also blocks the pair. "quote unquote" is kept as an idiom, even
  // inside a real pair. Commas next to parentheses are dropped: "wait, open paren see below close
  // paren, then" gives "wait (see below) then".
  expect_all(
      {
          {"he said quote hello unquote", "he said \"hello\""},
          {"quote unquote experts", "quote unquote experts"},
          {"the famous quote hello unquote", "the famous quote hello\""},
          {"quote hello", "quote hello"},
          {"he said open quote hi close quote ok", "he said \"hi\" ok"},
          {"quote quote unquote done unquote", "\"quote unquote done\""},
          {"call me open parent if needed close parent", "call me (if needed)"},
          {"my open parent", "my open parent"},
          {"open parent here. there close parent", "open parent here. there close parent"},
          {"wait, open paren see below close paren, then", "wait (see below) then"},
          {"x open parenthesis y close parenthesis", "x (y)"},
          {"Open quote Hi end quote", "\"Hi\""},
      },
      false);
}

// A case command joins the words after it until a symbol word or a word like "then" ends the run,
// and takes at most six: "camelcase a b c d e f g" gives "aBCDEF g". With nothing after it, the
// command stays as text.
TEST(SpokenCommands, CodeModeSymbolsNumbersAndCases) {
  // Number words turn into digits after "equals" when they form one whole number: "two hundred
  // five" gives 205, but "one two" and "twelve hundred" stay words. Spacing depends on the word
  // before: "cd slash usr" gives "cd /usr", yet "src slash main" gives "src/main".
  expect_all(
      {
          {"snake case user id equals forty two", "user_id = 42"},
          {"x equals one two", "x = one two"},
          {"x equals two hundred five", "x = 205"},
          {"x equals three thousand twenty", "x = 3020"},
          {"x equals twelve hundred", "x = twelve hundred"},
          {"x equals forty-two", "x = 42"},
          {"x equals five point two", "x = five point two"},
          {"x equals zero", "x = 0"},
          {"a double equals b", "a == b"},
          {"cd slash usr", "cd /usr"},
          {"src slash main", "src/main"},
          {"ls dash la", "ls -la"},
          {"git commit dash dash amend", "git commit --amend"},
          {"foo dot bar", "foo.bar"},
          {"well hyphen known", "well-known"},
          {"camel case", "camel case"},
          {"camel case get user name", "getUserName"},
          {"pascal case get user name", "GetUserName"},
          {"kebab case my Component", "my-component"},
          {"constant case max size", "MAX_SIZE"},
          {"all caps nasa rocks", "NASA ROCKS"},
          {"no space foo bar", "foobar"},
          {"camelcase a b c d e f g", "aBCDEF g"},
          {"snake case from here", "from_here"},
          {"snake case user then go", "user then go"},
          {"back tick foo back tick", "`foo`"},
          {"run backtick ls backtick now", "run `ls` now"},
          {"if x open brace y close brace", "if x {y}"},
          {"list open bracket zero close bracket", "list [zero]"},
          {"a arrow b fat arrow c pipe d", "a -> b => c | d"},
          {"x colon y", "x: y"},
          {"email at sign host", "email@host"},
          {"home tilde slash", "home~/"},
          {"back slash n", "\\n"},
      },
      true);
}

TEST(SpokenCommands, CodeWordsAreOrdinaryInProse) {
  // Prose mode leaves symbol and case words alone. "colon" between plain words stays here,
  // although it becomes a mark before a spoken line break.
  expect_all(
      {
          {"the dash and equals signs", "the dash and equals signs"},
          {"snake case is a style", "snake case is a style"},
          {"x colon y", "x colon y"},
          {"the colon is an organ", "the colon is an organ"},
          {"call back tick", "call back tick"},
      },
      false);
}
