/*
 * Checks the last shaping of a dictated text: capitals, closing full stop and edge spaces. The
 * writing mode is tried first with no surroundings, then for a terminal, then against the text on
 * both sides of the insertion point. A list of known spellings goes along with each call and
 * protects the capitals of names.
 */
#include "dictation/pipeline/finish.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;
using dp::WritingMode;

namespace {

const std::vector<std::string> kNone;

// Holds the terminal flag off and passes no surroundings, so a difference in the result comes from
// the mode or the known spellings alone.
std::string plain(const char* text, WritingMode mode,
                  const std::vector<std::string>& known = kNone) {
  return dp::finish(text, mode, false, std::nullopt, known);
}

}  // namespace

TEST(Finish, ModesWithoutSurroundings) {
  const std::vector<std::string> anna{"Anna"};
  struct Case {
    const char* text;
    WritingMode mode;
    const char* out;
  } cases[] = {
      {"  Hello world.  ", WritingMode::polished, "Hello world."},
      {"Hello world.", WritingMode::relaxed, "Hello world"},
      {"Wait...", WritingMode::relaxed, "Wait..."},
      {"Wait...", WritingMode::lowercase, "wait..."},
      {"Wait...", WritingMode::code, "Wait..."},
      {"Wait...", WritingMode::polished, "Wait..."},
      {"Hello there. How are you.", WritingMode::lowercase, "hello there. how are you"},
      {"I think so.", WritingMode::lowercase, "I think so"},
      {"NASA rocks", WritingMode::lowercase, "NASA rocks"},
      {"Okay!\nGreat", WritingMode::lowercase, "okay!\ngreat"},
      {"Print(x).", WritingMode::code, "print(x)"},
      {"Hello world.", WritingMode::code, "Hello world"},
      {"My_var", WritingMode::code, "my_var"},
      {"Foo.bar", WritingMode::code, "foo.bar"},
      {"Use getName", WritingMode::code, "use getName"},
      {"Hello world.", WritingMode::exact, "Hello world."},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.text, c.mode), c.out) << c.text;
  // Being a known spelling, "Anna" keeps its capital at both sentence starts, where "Hello" in the
  // table above loses it.
  EXPECT_EQ(plain("Anna called. Anna left", WritingMode::lowercase, anna),
            "Anna called. Anna left");
}

TEST(Finish, TerminalJoinsLines) {
  // The break turns into a space, and "Commit" loses its capital because no sentence ended before
  // it. The closing stop goes even in polished mode.
  EXPECT_EQ(dp::finish("git status\nCommit now.", WritingMode::polished, true, std::nullopt, kNone),
            "git status commit now");
  // "Next" stays capitalised because "Done." ends a sentence. Both breaks and the extra spaces
  // shrink to one space.
  EXPECT_EQ(dp::finish("Done.\n\n  Next   step.", WritingMode::polished, true, std::nullopt, kNone),
            "Done. Next step");
  // Surroundings are ignored for a terminal.
  auto s = dp::Surroundings::around_selection("x", "", "y");
  EXPECT_EQ(dp::finish("Ls -la.", WritingMode::polished, true, s, kNone), "Ls -la");
}

TEST(Finish, FittingIntoTheField) {
  // The left side decides the first letter and a leading space: "ok, " lowers "Thanks", "Done. "
  // raises "hello", and "Hi" gets a space put after it. The right side decides the ending: before
  // "tomorrow", "see you." loses its stop and gains a space, while before "  And" the stop stays
  // because a new sentence follows.
  struct Case {
    const char* before;
    const char* selection;
    const char* after;
    const char* text;
    WritingMode mode;
    const char* out;
  } cases[] = {
      {"See you ", "", "", "Monday works", WritingMode::polished, "Monday works"},
      {"ok, ", "", "", "Thanks", WritingMode::polished, "thanks"},
      {"Done. ", "", "", "hello", WritingMode::polished, "Hello"},
      {"Done. ", "", "", "hello", WritingMode::lowercase, "hello"},
      {"I will ", "", "tomorrow", "see you.", WritingMode::polished, "see you "},
      {"Hi", "", "", "there", WritingMode::polished, " there"},
      {"Hi", "Old", "", "There", WritingMode::polished, " There"},
      {"(", "", "", "hello", WritingMode::relaxed, "Hello"},
      {"say \u201c", "", "", "hi", WritingMode::polished, "Hi"},
      {"", "", "", "", WritingMode::polished, ""},
      {"", "", "x", "", WritingMode::relaxed, " "},
      {"", "", "x", "", WritingMode::exact, ""},
      {"", "", ", more", "Fine.", WritingMode::polished, "Fine"},
      {"", "", "  and", "Fine.", WritingMode::polished, "Fine"},
      {"", "", "  And", "Fine.", WritingMode::polished, "Fine."},
      {"We met on", "", "", "Friday.", WritingMode::polished, " Friday."},
      {"Write to", "", "", "Anna soon.", WritingMode::polished, " Anna soon."},
  };
  for (const auto& c : cases) {
    auto s = dp::Surroundings::around_selection(c.before, c.selection, c.after);
    const std::vector<std::string> known{"Anna"};
    EXPECT_EQ(dp::finish(c.text, c.mode, false, s, known), c.out)
        << "[" << c.before << "|" << c.text << "|" << c.after << "]";
  }
  // Exact mode ignores the surroundings.
  auto s = dp::Surroundings::around_selection("ok, ", "", "x");
  EXPECT_EQ(dp::finish("Thanks.", WritingMode::exact, false, s, kNone), "Thanks.");
  // Code mode adds no space before "x" either. The stop is dropped by the mode's own rule, as it
  // is without surroundings.
  EXPECT_EQ(dp::finish("Thanks.", WritingMode::code, false, s, kNone), "Thanks");
}
