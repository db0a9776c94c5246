// The reply languages the user chose reach the instructions of a turn's next model request.

#include <gtest/gtest.h>

#include "agents/turn/turn.hpp"
#include "support/turn_fixture.hpp"
#include "voice/preferred_languages.hpp"
#include "voice/reply_languages.hpp"

namespace {

using namespace testing_support;

class ReplyLanguageTurn : public TurnFixture {};

// Both turns run over the same registry, and the test keeps its own pointer to the languages
// object it handed over. The change made between the turns therefore has to be read when the
// second turn builds its request, since the registry isn't rebuilt.
TEST_F(ReplyLanguageTurn, TheNextRequestFollowsTheChosenLanguages) {
  auto languages = std::make_shared<voice::language::PreferredLanguages>();
  tool::TaskServices services;
  services.reply_languages = languages;
  make_registry(std::move(services));
  fake.script("/v1/responses", text_reply("First."));
  make_task();
  ASSERT_TRUE(agents::run_turn(agents->run_services(), record, request(), {}));

  ASSERT_TRUE(languages->set_preferred({"de"}));
  make_task();
  ASSERT_TRUE(agents::run_turn(agents->run_services(), record, request(), {}));

  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  const std::string before = sent[0]["instructions"];
  const std::string after = sent[1]["instructions"];
  const std::string follow = voice::language::instruction({});
  const std::string german = voice::language::instruction(std::vector<std::string>{"de"});
  ASSERT_NE(before.find(follow), std::string::npos);
  // The expected text is the first request's instructions with just the language passage swapped,
  // so comparing the whole string also shows that nothing else in the instructions moved.
  std::string expected = before;
  expected.replace(before.find(follow), follow.size(), german);
  EXPECT_EQ(after, expected);
  EXPECT_NE(after.find("always answer in German (de)"), std::string::npos);
}

}  // namespace
