// The 90 seconds that helper routing has in front of a new task, waited out through the real
// runtime: the creation of the described helper and the routing call that follows it are each
// answered slowly enough by the fake model service that together they outlast the limit.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "models/json.hpp"
#include "support/agent_peers.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::ScriptedAnswer;
namespace json = models::json;

ScriptedAnswer slow_reply(const std::string& text, std::chrono::seconds wait) {
  ScriptedAnswer answer = plain_reply(text);
  answer.before_head = wait;
  return answer;
}

TEST(RoutingDeadlineE2e, ARoutingThatStallsEndsAt90SecondsWithNoTask) {
  testing_support::FakeModelService openai;
  openai.script("/v1/responses",
                {slow_reply(R"({"welcomeMessages":["I plan trips."]})", std::chrono::seconds(45)),
                 slow_reply(R"({"mode":"chat"})", std::chrono::seconds(58))});
  Runtime rt(
      testing_support::ChildOptions{{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}},
      R"(,"apiKey":"sk-e2e-test")");
  ASSERT_NE(rt.port, 0);

  const auto began = std::chrono::steady_clock::now();
  const std::string body = json::dump(json::Sorted{
      {"prompt", "Plan my trip"},
      {"newHelper",
       {{"name", "Trips"}, {"role", "Plans trips"}, {"description", "Plans travel."}}}});
  auto answered = testing_support::exchange(
      rt.port,
      testing_support::request_text("POST", "/agents", {bearer(), "Content-Type: application/json"},
                                    body),
      false, std::chrono::seconds(150));
  ASSERT_TRUE(answered);
  const auto& late = *answered;
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(late.status, 503);
  EXPECT_EQ(late.body, R"({"error":"Helper routing timed out. No task was started."})");
  EXPECT_GE(took, std::chrono::seconds(89));
  EXPECT_LT(took, std::chrono::seconds(100));
  EXPECT_EQ(openai.request_count(), 2u);
  EXPECT_EQ(body_of(send(rt.port, "GET", "/agents"))["agents"].size(), 0u);
  // The helper made before the limit stays stored.
  EXPECT_EQ(body_of(send(rt.port, "GET", "/helpers"))["helpers"].size(), 1u);
}

}  // namespace
