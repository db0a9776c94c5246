// A style saved through the registry's answer style reaches the instructions of the next model
// request of a turn; before any is saved, the instructions carry no style.

#include <gtest/gtest.h>

#include "agents/answer_style/answer_style.hpp"
#include "agents/turn/turn.hpp"
#include "support/turn_fixture.hpp"

namespace {

using namespace testing_support;

class AnswerStyleTurn : public TurnFixture {};

TEST_F(AnswerStyleTurn, TheNextRequestEndsWithTheSavedStyle) {
  fake.script("/v1/responses", text_reply("First."));
  fake.script("/v1/responses", text_reply("Second."));
  make_task();
  ASSERT_TRUE(agents::run_turn(agents->run_services(), record, request(), {}));

  agents::answer_style::AnswerStyle style;
  style.answer_length = agents::answer_style::AnswerLength::brief;
  agents::answer_style::AnswerStyleStore store = *agents->services().answer_style;
  ASSERT_TRUE(store.set(style));
  make_task();
  ASSERT_TRUE(agents::run_turn(agents->run_services(), record, request(), {}));

  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  const std::string before = sent[0]["instructions"];
  const std::string after = sent[1]["instructions"];
  EXPECT_EQ(before.find("Answer style the user saved"), std::string::npos);
  EXPECT_EQ(after, before + style.instruction());
  EXPECT_TRUE(
      after.ends_with("keep each answer to one or two short sentences unless they ask for "
                      "more."));
}

}  // namespace
