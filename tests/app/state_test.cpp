#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include "app/desktop_input.hpp"
#include "app/health.hpp"
#include "app_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

models::Result<app::AppState> configure(std::string token, std::string realtime,
                                        routing::ModelRouting models) {
  auto client = *provider::OpenAi::with_base_url("sk-test", std::string(provider::kOpenAiBaseUrl));
  return app::AppState::with_configuration(std::move(token), std::move(client), std::move(realtime),
                                           std::move(models), nullptr, nullptr);
}

const routing::ModelRouting kModels{"gpt-6-luna", "gpt-6-luna", "gpt-6-sol"};

TEST(AppState, TokenForm) {
  struct Case {
    std::string token;
    bool ok;
  } cases[] = {
      {std::string(31, 'a'), false},
      {std::string(32, 'a'), true},
      {std::string(256, 'Z'), true},
      {std::string(257, 'a'), false},
      {"AZaz09_-" + std::string(24, 'q'), true},
      {std::string(32, 'a') + "=", false},
      {std::string(32, 'a') + "+", false},
      {std::string(32, 'a') + "/", false},
      {std::string(32, 'a') + ".", false},
      {std::string(32, 'a') + " ", false},
      {std::string(32, 'a') + "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    auto state = configure(c.token, "gpt-realtime-2.1", kModels);
    EXPECT_EQ(state.has_value(), c.ok) << c.token;
    if (!c.ok) {
      EXPECT_EQ(state.error().status, 400);
      EXPECT_EQ(state.error().message,
                "The local token must contain 32 to 256 randomly generated URL-safe characters.");
    }
  }
}

TEST(AppState, ModelNames) {
  const std::string token(40, 't');
  const std::string long_name(101, 'm');
  struct Case {
    std::string realtime;
    routing::ModelRouting models;
    bool ok;
  } cases[] = {
      {"gpt-realtime-2.1", kModels, true},
      {"gpt-5.6-terra", {"a_b", "A.B", std::string(100, 'x')}, true},
      {"", kModels, false},
      {long_name, kModels, false},
      {"gpt:5", kModels, false},
      {"gpt/5", kModels, false},
      {"gpt-realtime-2.1", {"", "chat", "deep"}, false},
      {"gpt-realtime-2.1", {"agent", "ch at", "deep"}, false},
      {"gpt-realtime-2.1", {"agent", "chat", long_name}, false},
  };
  for (const auto& c : cases) {
    auto state = configure(token, c.realtime, c.models);
    EXPECT_EQ(state.has_value(), c.ok) << c.realtime << " " << c.models.agent;
    if (!c.ok) {
      EXPECT_EQ(state.error().message,
                "Ostrel model configuration must contain valid model identifiers.");
    }
  }
  // The token is checked first.
  auto both = configure("short", "", kModels);
  EXPECT_EQ(both.error().message,
            "The local token must contain 32 to 256 randomly generated URL-safe characters.");
}

TEST(AppState, CopiesShareTheBridge) {
  auto state = *configure(std::string(40, 't'), "gpt-realtime-2.1", kModels);
  app::AppState copy = state;
  copy.browser.set_error("Could not open the Chrome bridge socket.");
  EXPECT_EQ(state.browser.error(), "Could not open the Chrome bridge socket.");
  EXPECT_EQ(copy.token, state.token);
}

class GrantedAll final : public app::Permissions {
 public:
  bool screen_capture() const override { return true; }
  bool accessibility() const override { return false; }
};

TEST(Health, ReportsConfigurationInByteOrder) {
  testing_support::TempDir tmp;
  auto history = storage::HistoryStore::open(tmp / "data");
  ASSERT_TRUE(history) << history.error().message;
  auto keyless = *provider::OpenAi::with_base_url("  ", std::string(provider::kOpenAiBaseUrl));
  auto state = *app::AppState::with_configuration(
      std::string(40, 't'), std::move(keyless), "gpt-realtime-2.1", {"agent-1", "chat-1", "deep-1"},
      *history, std::make_shared<GrantedAll>());
  http::Request request{"GET", "/health", {}, {}};
  auto reply = app::health(state, app::Call{request, {}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("content-type"), "application/json");
  std::string expected =
      R"({"accessibilityPermission":false,"agentModel":"agent-1","chatModel":"chat-1",)"
      R"("configured":false,"deepModel":"deep-1","desktopInput":)" +
      std::string(app::desktop_input_enabled() ? "true" : "false") +
      R"(,"historyError":null,"historyPersistent":true,"nativeControlSupported":true,)"
      R"("ok":true,"realtimeModel":"gpt-realtime-2.1","screenPermission":true})";
  EXPECT_EQ(reply->body, expected);

  state.provider =
      *provider::OpenAi::with_base_url("sk-own", std::string(provider::kOpenAiBaseUrl));
  state.history = nullptr;
  auto without = app::health(state, app::Call{request, {}});
  EXPECT_NE(without->body.find(R"("configured":true)"), std::string::npos);
  EXPECT_NE(without->body.find(R"("historyPersistent":false)"), std::string::npos);
}

}  // namespace
