// The helper-setup call against the fake model service: the exact request, the two attempts and
// their diagnostic lines, the refusals that end it at once, and the three shared permits.

#include "helpers/setup_call.hpp"

#include <future>
#include <thread>

#include "helpers/reply.hpp"
#include "helpers_fixture.hpp"
#include "models/text.hpp"
#include "voice/preferred_languages.hpp"
#include "voice/reply_languages.hpp"

namespace helpers_test {
namespace {

using helpers::Decision;

// A decision with neither a question nor a helper, which the tests below expect to be accepted.
// Most of them script it as the model's reply text.
constexpr const char* kDecision =
    R"({"question":null,"helper":null,"welcomeMessages":["Hi, I am Ada."],"starterPrompts":["Draft"]})";

// Keeps the payload and the caller's instructions the same in each test, so that requests differ
// only by the service a test passes in.
class SetupCall : public HelpersFixture {
 protected:
  models::Result<Decision> call(helpers::Helpers s) {
    // The keys are given out of order on purpose: name comes before b here, while the request
    // expected below carries b first.
    return helpers::setup_decision(s, json::Sorted{{"name", "Ada"}, {"b", 1}}, "Do it.");
  }
};

TEST_F(SetupCall, SendsOneRequestOfTheSharedForm) {
  openai.script("/v1/responses", reply(kDecision));
  auto decision = call(service());
  ASSERT_TRUE(decision) << decision.error().message;
  EXPECT_EQ(decision->welcome_messages, std::vector<std::string>{"Hi, I am Ada."});

  const auto requests = openai.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-key");
  // The whole body is compared as one string, so key order and escaping count as well as values.
  // The payload travels as JSON text inside the content string, and "Do it." is followed by the
  // language instruction and then the fixed sentence about JSON keys.
  EXPECT_EQ(
      requests[0].body,
      R"({"input":[{"content":"{\"b\":1,\"name\":\"Ada\"}","role":"user"}],"instructions":"Do it. Reply language: answer in the language the user is using in this turn, spoken or typed. If they change language, change with them. Do not switch language because of text on the screen or in tool results. Use that language only for text the user reads; JSON keys, IDs, modes and other fixed values stay exactly as specified.","max_output_tokens":1800,"model":"gpt-6-luna","reasoning":{"effort":"low"},"store":false})");
}

// The instructions follow the process's reply languages as they stand at each call, also in a
// copy of the service made before the choice changed (the onboarding service holds one).
TEST_F(SetupCall, InstructionsFollowTheReplyLanguagesOfEachCall) {
  openai.script("/v1/responses", reply(kDecision));
  auto languages = std::make_shared<voice::language::PreferredLanguages>();
  helpers::Helpers s = service();
  s.set_reply_languages(languages);
  // The copy is made before any language is chosen. It can follow the later choices only because
  // it shares the languages object with the original.
  const helpers::Helpers copy = s;
  const std::string fixed =
      " Use that language only for text the user reads; JSON keys, IDs, modes and other fixed "
      "values stay exactly as specified.";

  // None chosen yet, then one language, then two.
  for (const std::vector<std::string>& codes :
       {std::vector<std::string>{}, std::vector<std::string>{"de"},
        std::vector<std::string>{"fr-FR", "es-419"}}) {
    // The empty list stands for the state before any choice, so nothing is set in that round.
    if (!codes.empty()) {
      ASSERT_TRUE(languages->set_preferred(codes));
    }
    ASSERT_TRUE(call(copy));
    // The expected text is built with instruction() itself, so this loop checks which languages
    // are used; the wording for no choice is spelled out in the request test above.
    const std::string expected = "Do it." + voice::language::instruction(codes) + fixed;
    EXPECT_EQ(sent().back()["instructions"], expected) << codes.size();
  }
  // Without this check the loop would also pass if instruction() ignored its argument and gave the
  // same text for each list.
  EXPECT_NE(voice::language::instruction(std::vector<std::string>{"de"}),
            voice::language::instruction({}));
}

TEST_F(SetupCall, OnlyGpt6ModelsGetLowReasoningEffort) {
  openai.script("/v1/responses", reply(kDecision));
  for (const char* model : {"gpt-5", "o4", "gpt-6"}) {
    ASSERT_TRUE(call(service(model))) << model;
    const json::Value body = sent().back();
    // Both sides are booleans: for gpt-5 and o4 the member must be absent, for gpt-6 it must be
    // present.
    EXPECT_EQ(body.contains("reasoning"), std::string_view(model) == "gpt-6") << model;
    EXPECT_FALSE(body.contains("text")) << model;
  }
}

TEST_F(SetupCall, AnUnreadableFirstReplyIsTriedOnceMore) {
  // The first reply is prose without JSON, which causes the second attempt. The second wraps the
  // decision in a Markdown fence and must still be read.
  openai.script("/v1/responses", {reply("I would suggest a helper."),
                                  reply("```json\n" + std::string(kDecision) + "\n```")});
  ::testing::internal::CaptureStderr();
  auto decision = call(service());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(decision) << decision.error().message;
  EXPECT_EQ(openai.request_count(), 2u);
  // All of stderr is compared, so the readable second reply must add no line. The 0 is the index
  // of the first attempt.
  EXPECT_EQ(err, helpers::unreadable_line(0, "I would suggest a helper."));
  EXPECT_EQ(sent()[0], sent()[1]);  // the same request twice
}

TEST_F(SetupCall, RefusalsEndTheCall) {
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    // 0 means that only the failure itself is checked; status and message are then not compared.
    uint16_t status;
    std::string message;
    size_t requests;
    size_t diagnostic_lines;
  };
  std::vector<Case> cases;
  // Both attempts are used up: the first text is no JSON and the second breaks off after a key.
  // Each leaves one diagnostic line.
  cases.push_back({"two unreadable replies",
                   {reply("no"), reply("{\"question\":")},
                   503,
                   std::string(helpers::kSetupInvalid),
                   2,
                   2});
  // The text is a complete decision, so only the reply's status can cause the refusal. The second
  // scripted reply would succeed, hence one request proves that no retry took place.
  cases.push_back({"an incomplete reply",
                   {reply({kDecision}, "incomplete"), reply(kDecision)},
                   503,
                   std::string(helpers::kSetupUnfinished),
                   1,
                   0});
  cases.push_back({"a failed reply",
                   {reply({kDecision}, "failed")},
                   503,
                   std::string(helpers::kSetupUnfinished),
                   1,
                   0});
  // 16001 is one over the limit. Unlike unreadable text, an overlong reply gets no second attempt
  // and no diagnostic line, although a good reply is waiting.
  cases.push_back({"a reply text over the limit",
                   {reply(std::string(16001, 'x')), reply(kDecision)},
                   503,
                   std::string(helpers::kSetupTooLong),
                   1,
                   0});
  cases.push_back({"the model service refuses the key",
                   {ScriptedAnswer::json(401, R"({"error":{"message":"bad key"}})")},
                   0,
                   "",
                   1,
                   0});
  for (auto& c : cases) {
    // Each case needs its own script to replace the last one, because some cases leave a good
    // reply unused that would turn the next refusal into a success.
    openai.script("/v1/responses", c.answers);
    // The fake service counts requests over the whole test, so each case compares the difference.
    const size_t before = openai.request_count();
    ::testing::internal::CaptureStderr();
    auto refused = call(service());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(refused.error().status, c.status) << c.name;
      EXPECT_EQ(refused.error().message, c.message) << c.name;
    }
    EXPECT_EQ(openai.request_count() - before, c.requests) << c.name;
    // Lines are counted by their newline, so a diagnostic must end with one.
    EXPECT_EQ(static_cast<size_t>(std::count(err.begin(), err.end(), '\n')), c.diagnostic_lines)
        << c.name;
    // A permit kept by one refused call would show here at once, and would also reduce what the
    // later cases can use.
    EXPECT_EQ(permits->available(), helpers::kSetupPermits) << c.name;
  }
}

TEST_F(SetupCall, AReplyOfExactlyTheLimitIsRead) {
  std::string text = kDecision;
  // Pads with trailing spaces up to exactly 16000, which keeps the JSON readable while the length
  // sits on the limit.
  text += std::string(16000 - text.size(), ' ');
  openai.script("/v1/responses", reply(text));
  EXPECT_TRUE(call(service()));
}

TEST_F(SetupCall, AFourthCallWhileThreeAreInFlightIs429WithoutARequest) {
  // The stall has to outlast the fourth call below, or a permit could be free again by then.
  openai.script("/v1/responses", stalled(kDecision, std::chrono::milliseconds(1500)));
  std::vector<std::future<models::Result<Decision>>> running;
  // The async policy is needed: deferred calls would not start before get(), and the wait for
  // three requests would fail.
  for (int i = 0; i < 3; ++i)
    running.push_back(std::async(std::launch::async, [this] { return call(service()); }));
  // Three requests seen by the service mean that three permits are taken. Without this wait the
  // fourth call could win one of them.
  ASSERT_TRUE(openai.wait_for_requests(3));
  auto busy = call(service());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 429);
  EXPECT_EQ(busy.error().message, helpers::kSetupBusy);
  EXPECT_EQ(openai.request_count(), 3u);
  for (auto& r : running) EXPECT_TRUE(r.get());
  // Every permit came back: the next call is accepted.
  openai.script("/v1/responses", reply(kDecision));
  EXPECT_TRUE(call(service()));
}

TEST_F(SetupCall, AStopRequestGivesThePermitBack) {
  openai.script("/v1/responses", stalled(kDecision, std::chrono::seconds(30)));
  std::stop_source stop;
  // The lambda uses stop by reference. Since stop is declared first, the future is destroyed
  // before it, and that destructor waits for the call to end.
  auto running = std::async(std::launch::async, [&] {
    return helpers::setup_decision(service(), json::Sorted::object(), "x", stop.get_token());
  });
  ASSERT_TRUE(openai.wait_for_requests(1));
  // One call in flight leaves 3 - 1 = 2 permits.
  EXPECT_EQ(permits->available(), 2u);
  stop.request_stop();
  // get() waits for the stopped call to return, so the permit count is read only after the call
  // has ended.
  EXPECT_FALSE(running.get());
  EXPECT_EQ(permits->available(), 3u);
}

TEST(SetupQuestion, IsTheQuestionAsWrittenWithinItsLimits) {
  struct Case {
    std::optional<std::string> question;
    bool accepted;
  };
  // 2000 letters pass and 2001 do not. Text made only of white space counts as no question, and
  // that includes U+3000, the ideographic space.
  const Case cases[] = {
      {"  Who reads it?  ", true},
      {std::string(2000, 'q'), true},
      {std::string(2001, 'q'), false},
      {"", false},
      {" \n\u3000", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    Decision d;
    d.question = c.question;
    auto q = helpers::question(d);
    EXPECT_EQ(q.has_value(), c.accepted) << c.question.value_or("(none)");
    if (q) {
      // The accepted text comes back unchanged: the spaces around "Who reads it?" are kept.
      EXPECT_EQ(*q, *c.question);
    } else {
      EXPECT_EQ(q.error().status, 503);
      EXPECT_EQ(q.error().message, helpers::kNoValidQuestion);
    }
  }
}

TEST(SetupInstructions, TheCreationInstructionsAreFixed) {
  // Pins the length in bytes, so an edit that changes it must update this number too.
  EXPECT_EQ(helpers::kCreationInstructions.size(), 376u);
}

}  // namespace
}  // namespace helpers_test
