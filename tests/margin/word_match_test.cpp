// A check compares the words of each note with the front window's words without copying them:
// plain ASCII by folding A to Z in place, anything else through full lower-casing. These cases
// hold the answers to what lower-cased words give, where the two roads could part: letters whose
// lower case is ASCII or longer, accents, letter numbers, separators that are not spaces and
// white space beyond ASCII at the ends of a value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "margin/match.hpp"
#include "models/text.hpp"

namespace {

using namespace margin;

Front front_named(std::string name) {
  Front f;
  f.appId = "com.figma.Desktop";
  f.appName = std::move(name);
  f.title = "Q3 Budget";
  f.frame = Frame{0, 0, 1000, 800};
  return f;
}

TEST(WordMatch, AppTriggersAgainstTheAppsName) {
  struct Case {
    const char* value;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"figma", "Figma", true},
      {"FIGMA", "figma beta", true},
      {"fig", "Figma", false},
      {"Figma Beta", "Figma", false},
      {"q3_budget", "Q3 Budget", true},
      {"\u00c9clair", "\u00c9CLAIR app", true},
      {"cafe", "Caf\u00e9", false},
      {"CAF\u00c9", "caf\u00e9", true},
      {"Stra\u00dfe", "STRASSE", false},
      {"\u212a", "k", true},                 // the Kelvin sign lower-cases to an ASCII k
      {"kelvin", "\u212aelvin", true},       // and so does it in the app's name
      {"\u216b", "\u217b report", true},     // a letter number is a word and has a case
      {"\u00a0Figma\u00a0", "Figma", true},  // no-break spaces around the value
      {"\u00a0COM.FIGMA.DESKTOP\u2003", "Other", true},
      {"COM.FIGMA.DESKTOP", "Other", true},
      {"com.figma.desktop.", "Other", false},
      {"!!!", "Figma", false},
      {"", "Figma", false},
      {"figma", "", false},
      {"figma \xff", "Figma", true},  // a broken byte only separates words
      {"beta, FIGMA", "Figma Beta", true},
      {"Figma Beta 2", "Figma Beta", false},
      // The first letter of a value against the first letters of the name's words.
      {"mail", "Figma", false},
      {"-figma", "Figma", true},  // a separator first: the first word starts after it
      {",FIGMA", "figma", true},
      {"3d", "3D Viewer", true},
      {"viewer", "\u00c9clair Viewer", true},  // a later word of the name
      {"zeta figma", "Figma Beta", false},
      // Plain words, then one beyond ASCII: all of them are compared as words of any text.
      {"figma caf\u00e9", "Figma Caf\u00e9", true},
      {"mail caf\u00e9", "Figma Caf\u00e9", false},
  };
  for (const Case& c : cases) {
    const Front f = front_named(c.name);
    EXPECT_EQ(trigger_matches(Trigger{When::app, c.value}, f), c.matches)
        << "\"" << c.value << "\" against \"" << c.name << "\"";
    // A check matches every note against the words of the window made once.
    EXPECT_EQ(trigger_matches(Trigger{When::app, c.value}, FrontWords(f)), c.matches) << c.value;
  }
  // A value longer than a trigger may hold is still matched word by word.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "Figma ";
  EXPECT_TRUE(trigger_matches(Trigger{When::app, many}, front_named("Figma")));
  EXPECT_FALSE(trigger_matches(Trigger{When::app, many + "mail"}, front_named("Figma")));
}

TEST(WordMatch, LabelledAnchorsAgainstTheControlsLabels) {
  struct Case {
    std::string anchor;
    std::string control;
    bool found;
  };
  const Case cases[] = {
      {"Export", "EXPORT", true},
      {"\u00c9xport", "export", false},
      {"\u00c9XPORT", "\u00e9xport", true},
      {"Save As", "save as\u2026", true},
      {"Save", "Save As", false},         // 2 × 1 / 3 is under 0.75
      {"Save As Copy", "Save As", true},  // 2 × 2 / 5 is 0.8
      {"\u216b Report", "\u217b report", true},
      {"\u212a", "k", true},
      {"Stra\u00dfe", "strasse", false},
      {"Share", "", false},
      {"Save-As", "save as", true},      // any ASCII that is no letter or digit parts words
      {"As Save", "save as", true},      // the same words in another order: 2 x 2 / 4
      {"Share Share", "share", true},    // each of the label's words counts: 2 x 2 / 3
      {"eXpOrT 2X", "Export 2x", true},  // letters and digits
      {"(Export)", "export", true},      // separators at both ends
      // A label longer than the ones split once for all controls, and labels of more words.
      {"Export " + std::string(130, '.') + " now", "export now", true},
      {"a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3",
       "a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3", true},
      {"a b c d e f g h i j k l m n o p q r s t u v w x 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
       "a b c d e f g h i j k l m n o p q r s t u v w x", false},  // 2 x 24 / 65
  };
  Front f = front_named("Figma");
  for (const Case& c : cases) {
    Anchor a;
    a.appId = f.appId;
    a.role = "AXButton";
    a.label = c.anchor;
    a.rel = Frame{0.5, 0.5, 0.1, 0.1};
    const std::vector<Seen> controls{{"AXButton", c.control, {}, Frame{450, 350, 100, 100}}};
    EXPECT_EQ(locate(a, f, controls).has_value(), c.found)
        << "\"" << c.anchor << "\" against \"" << c.control << "\"";
  }
}

TEST(WordMatch, WordsAsWrittenAreTheWordsBeforeLowerCasing) {
  const std::string text = "Q3_Budget\u2014\u00c9t\u00c9 \xff\u216b12 caf\u00e9!";
  std::vector<std::string> seen;
  models::text::for_each_word(text, [&](std::string_view w) {
    seen.push_back(models::text::to_lower(w));
    return true;
  });
  EXPECT_EQ(seen, models::text::collect_words(text));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"q3", "budget", "\u00e9t\u00e9", "\u217b12", "caf\u00e9"}));
}

}  // namespace
