/*
 * Checks how spoken item cues become a laid-out list with a heading, and when the words must stay
 * as said. Items get a capital and lose joining words and punctuation at their ends.
 */
#include "dictation/pipeline/lists.hpp"

#include <gtest/gtest.h>

namespace dp = dictation::pipeline;

TEST(SpokenLists, LaidOutOrUnchanged) {
  // A list needs two items or more, and numbers must run from one without a gap: "number one a
  // number three b" stays as said. In the "Plan." case the numbered run wins and the earlier
  // bullets remain plain words in the heading.
  struct Case {
    const char* said;
    const char* written;
  } cases[] = {
      {"Shopping list bullet eggs, bullet bread and bullet milk",
       "Shopping list:\n- Eggs\n- Bread\n- Milk"},
      {"Steps: number one open the file number two save it",
       "Steps:\n1. Open the file\n2. Save it"},
      {"number two do this number three do that", "number two do this number three do that"},
      {"point one is important", "point one is important"},
      {"bullet point eggs bullet point bread", "- Eggs\n- Bread"},
      {"item 1 apples item 2 pears", "1. Apples\n2. Pears"},
      {"my plan: number one buy milk number two call Anna", "my plan:\n1. Buy milk\n2. Call Anna"},
      {"Todo, item first wash, item second dry, or", "Todo:\n1. Wash\n2. Dry"},
      {"Plan. bullet a bullet b number one x number two y", "Plan. bullet a bullet b:\n1. X\n2. Y"},
      {"list bullet eggs number one bread bullet jam", "list:\n- Eggs number one bread\n- Jam"},
      {"number one a number three b", "number one a number three b"},
      {"number one a number, two b bullet c", "number one a number, two b bullet c"},
      {"Ideas bullet - fast; bullet slow, and", "Ideas:\n- Fast\n- Slow"},
  };
  for (const auto& c : cases) EXPECT_EQ(dp::spoken_lists(c.said), c.written) << c.said;
}
