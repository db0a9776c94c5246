// The local API stays answerable while many handlers wait on a slow model service: the handler
// threads grow with the waiting calls instead of queueing everything else behind them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::Connection;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;

constexpr size_t kHeldCalls = 40;
constexpr int kHealthProbes = 7;

TEST(HealthUnderLoad, AnswersQuicklyWhileFortyModelCallsAreHeld) {
  auto openai = std::make_unique<FakeModelService>();
  // Held far beyond the test: the fake's end releases the calls.
  ScriptedAnswer held = ScriptedAnswer::json(
      200, R"({"value":"ek_held","expires_at":1800000000,"session":{"model":"gpt-realtime-2.1"}})");
  held.before_head = std::chrono::minutes(5);
  openai->script("/v1/realtime/client_secrets", held);
  Runtime rt({{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai->url("/v1")}}},
             R"(,"apiKey":"sk-e2e-own")");
  ASSERT_NE(rt.port, 0);

  std::vector<std::unique_ptr<Connection>> calls;
  for (size_t i = 0; i < kHeldCalls; ++i) {
    calls.push_back(std::make_unique<Connection>(rt.port));
    ASSERT_TRUE(calls.back()->connected());
    ASSERT_TRUE(calls.back()->send(testing_support::request_text(
        "POST", "/realtime/client-secret", {bearer()}, R"({"voice":"sage"})")));
  }
  ASSERT_TRUE(openai->wait_for_requests(kHeldCalls, 30s))
      << "the model service saw " << openai->request_count() << " calls";

  std::vector<double> ms;
  for (int i = 0; i < kHealthProbes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto health =
        testing_support::exchange(rt.port, testing_support::request_text("GET", "/health"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    ms.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "GET /health with " << kHeldCalls << " model calls held: best " << ms.front()
            << " ms, median " << ms[ms.size() / 2] << " ms, worst " << ms.back() << " ms\n";
  EXPECT_LT(ms.front(), 10.0);

  // Every held call still gets its answer once the model service goes away.
  EXPECT_EQ(openai->request_count(), kHeldCalls);
  openai.reset();
  for (auto& call : calls) {
    auto reply = call->receive(false, 30s);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->status, 200);
  }
  EXPECT_EQ(rt.stop(), 0);
}

}  // namespace
