/*
 * Checks how an app state is built from a configuration and how the health answer describes that
 * state. The first tests go through with_configuration, which yields either a state or an error,
 * and look at token form, model names, defaults and what copies share. The health tests then set
 * facts and flags on a state and read the body back, first against fixed text and then against
 * written_by_json, which assembles the same object member by member.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include "app/health.hpp"
#include "app/service_facts.hpp"
#include "browser/bridge.hpp"
#include "support/health_check.hpp"

namespace {

using testing_support::GrantedScreen;
using testing_support::health_body;
using testing_support::health_of;

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

models::Result<app::AppState> configure(std::string token, std::string realtime,
                                        routing::ModelRouting models) {
  return app::AppState::with_configuration(
      {.token = shared(std::move(token)), .realtime_model = std::move(realtime), .models = models});
}

// Valid on its own, so a refused case that uses it must fail for its token or its realtime name.
const routing::ModelRouting kModels{"gpt-6-luna", "gpt-6-luna", "gpt-6-sol"};

// Both limits are tried from each side: 31 and 257 characters fail, 32 and 256 pass. The bad
// characters are added to 32 good ones, which makes 33 bytes, or 34 with the two-byte é, so the
// length cannot be what refuses them.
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
  // A configuration without a token is refused the same way.
  auto without = app::AppState::with_configuration({});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message,
            "The local token must contain 32 to 256 randomly generated URL-safe characters.");
}

// A name may have 100 characters but not 101, and may not be empty. Each refused row has a single
// bad name among good ones, and the bad one moves from the realtime name to agent, chat and deep,
// so a check that skipped one of the four would show.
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

TEST(AppState, NamesLeftOutAreTheRuntimeDefaults) {
  auto state = app::AppState::with_configuration({.token = shared(std::string(40, 't'))});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->realtime_model, "gpt-realtime-2.1");
  EXPECT_EQ(state->models.agent, "gpt-6-luna");
  EXPECT_EQ(state->models.chat, "gpt-6-luna");
  EXPECT_EQ(state->models.deep, "gpt-6-sol");
  // Without permissions of its own the state has none granted.
  ASSERT_NE(state->permissions, nullptr);
  EXPECT_FALSE(state->permissions->screen_capture());
  EXPECT_FALSE(state->permissions->accessibility());
}

TEST(AppState, CopiesShareTheBridge) {
  auto state = *app::AppState::with_configuration(
      {.token = shared(std::string(40, 't')),
       .browser = std::make_shared<const browser::BrowserBridge>()});
  // Copying duplicates the pointer, not the bridge, so an error set through the copy is read back
  // through the original.
  app::AppState copy = state;
  copy.browser->set_error("Could not open the Chrome bridge socket.");
  EXPECT_EQ(state.browser->error(), "Could not open the Chrome bridge socket.");
  EXPECT_EQ(copy.token, state.token);
}

// Answers from the test's own values, whatever the state holds.
class FixedFacts final : public app::ServiceFacts {
 public:
  // `error` null: no save error.
  FixedFacts(bool configured, const char* error) : configured_(configured), error_(error) {}
  bool configured(const app::AppState&) const override { return configured_; }
  std::optional<std::string> history_error(const app::AppState&) const override {
    // A std::string cannot be made from a null pointer, so null has to become an empty optional
    // first.
    if (!error_) return std::nullopt;
    return error_;
  }

 private:
  bool configured_;
  // Not owned: the text must outlive this object. It is read up to its first NUL, so anything
  // after that is lost.
  const char* error_;
};

// The whole body is compared, so an added, dropped or reordered member fails the test. The
// realtime name is left out of the configuration and shows up as its default, and no history is
// set, which gives historyPersistent false.
TEST(Health, ReportsConfigurationInByteOrder) {
  auto state = *app::AppState::with_configuration({
      .token = shared(std::string(40, 't')),
      .models = {"agent-1", "chat-1", "deep-1"},
      .permissions = std::make_shared<GrantedScreen>(),
      .facts = std::make_shared<FixedFacts>(false, nullptr),
  });
  EXPECT_EQ(health_body(state),
            R"({"accessibilityPermission":false,"agentModel":"agent-1","chatModel":"chat-1",)"
            R"("configured":false,"deepModel":"deep-1","desktopInput":false,)"
            R"("historyError":null,"historyPersistent":false,"nativeControlSupported":true,)"
            R"("ok":true,"realtimeModel":"gpt-realtime-2.1","screenPermission":true})");

  struct Case {
    std::shared_ptr<const app::ServiceFacts> facts;
    bool desktop_input;
    std::string expected;
  } cases[] = {
      {std::make_shared<FixedFacts>(true, nullptr), false, R"("configured":true)"},
      {std::make_shared<FixedFacts>(false, "The disk is full."), false,
       R"("historyError":"The disk is full.")"},
      {nullptr, false, R"("configured":false)"},
      {nullptr, false, R"("historyError":null)"},
      {nullptr, true, R"("desktopInput":true)"},
  };
  for (const auto& c : cases) {
    // Both fields are set for every case because one state serves them all; a value left from the
    // row before would otherwise show in the answer. Null facts must read as not configured and
    // without an error.
    state.facts = c.facts;
    state.desktop_input = c.desktop_input;
    auto answer = health_of(state);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find(c.expected), std::string::npos) << answer->body;
  }
}

// The body as the JSON writer makes it of an assembled object: the reference that the directly
// written body must equal byte for byte.
std::string written_by_json(const app::AppState& state) {
  std::optional<std::string> error = state.facts ? state.facts->history_error(state) : std::nullopt;
  // The members are added in a different order from the one the health body has, so equality
  // relies on this type sorting its keys.
  models::json::Sorted body = models::json::Sorted::object();
  body["ok"] = true;
  body["configured"] = state.facts && state.facts->configured(state);
  body["realtimeModel"] = state.realtime_model;
  body["agentModel"] = state.models.agent;
  body["chatModel"] = state.models.chat;
  body["deepModel"] = state.models.deep;
  body["historyPersistent"] = state.history != nullptr;
  body["historyError"] = error ? models::json::Sorted(*error) : nullptr;
  body["screenPermission"] = state.permissions && state.permissions->screen_capture();
  body["accessibilityPermission"] = state.permissions && state.permissions->accessibility();
  body["nativeControlSupported"] = true;
  body["desktopInput"] = state.desktop_input;
  return models::json::dump(body);
}

// Any text in any string member comes out as the JSON writer writes it: escapes, control
// characters, characters past ASCII, and bytes that are not UTF-8.
TEST(Health, WritesEveryTextAsTheJsonWriterDoes) {
  const char* texts[] = {"plain",
                         "",
                         "say \"hi\"",
                         "back\\slash",
                         "line\nbreak\ttab",
                         "\x01\x1f",
                         "del\x7f",
                         "caf\xc3\xa9",
                         "bad \xff byte",
                         "cut \xc3",
                         "</script>",
                         "\xe2\x80\xa8"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string value = text;
    value += std::string(1, '\0') + "after nul";
    for (const std::string& odd : {std::string(text), value}) {
      // Filled in directly, since with_configuration refuses names such as the empty one or one
      // with a space.
      app::AppState state;
      state.realtime_model = odd;
      // The odd text stands alone, at the end and at the start, so a cut UTF-8 sequence is met
      // both as the last byte and before a hyphen.
      state.models = {odd, "chat-" + odd, odd + "-deep"};
      // Passed as a C string, so of the longer text only the part before the NUL reaches
      // historyError, while the names carry all of it. The pointer stays good because the list in
      // the loop head owns the strings until the loop ends.
      state.facts = std::make_shared<FixedFacts>(true, odd.c_str());
      state.desktop_input = true;
      state.permissions = std::make_shared<GrantedScreen>();
      auto reply = health_of(state);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body, written_by_json(state));
    }
  }
}

}  // namespace
