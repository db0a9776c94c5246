// The Globe key advice read from a simulated Mac's preferences, and the warm-up request against
// the fake model service and the fake relay, through the router.

#include <gtest/gtest.h>

#include <chrono>

#include "dictation/keyboard/keyboard.hpp"
#include "dictation/routes/keyboard_routes.hpp"
#include "dictation/routes/routes.hpp"
#include "service_fixture.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace dictation_test;
namespace json = models::json;
using dictation::keyboard::GlobeAction;
using platform::PreferenceValue;
using testing_support::ScriptedAnswer;

// Starts with a space because it is appended to a finished sentence. Each message ends with it
// except the one for a key that does nothing, where there is nothing to stop.
const std::string kHowToStop =
    " To stop it, open System Settings, Keyboard, and set \u201cPress Globe key to\u201d to "
    "\u201cDo Nothing\u201d, or pick shortcuts without fn in Tarvik\u2019s Shortcuts settings.";

class KeyboardAdvice : public testing_support::SimulatedMacTest {
 protected:
  // Installs a fresh simulated Mac at each call while the router stays the same, so the route has
  // to read the preference anew for each request. An empty value leaves the key out altogether, as
  // on a Mac where it was never set.
  json::Sorted advice_with(std::optional<PreferenceValue> value,
                           std::string domain = "com.apple.HIToolbox") {
    platform::sim::Scene scene;
    if (value) scene.preferences[domain]["AppleFnUsageType"] = *value;
    use(std::move(scene));
    auto reply = harness.get("/dictation/keyboard");
    EXPECT_EQ(reply.status, 200);
    return json::Sorted::parse(reply.body);
  }

  // Declared before the router, whose initialiser reads from it.
  Service s;
  testing_support::RouteHarness harness{{.dictation = s.d}, dictation::routes::routes()};
};

TEST_F(KeyboardAdvice, EachSettingGivesItsAction) {
  // The whole numbers 0 to 3 have actions of their own and the rest fall back to "default".
  // -4294967296 is minus 2 to the 32nd: its low 32 bits are zero, so cutting it to 32 bits would
  // give 0 and wrongly report "nothing". The string "2" and the boolean true must not be converted
  // either, or they would read as 2 and 1.
  struct Case {
    std::optional<PreferenceValue> value;
    std::string action;
  } cases[] = {
      {int64_t{0}, "nothing"},
      {int64_t{1}, "inputSource"},
      {int64_t{2}, "emoji"},
      {int64_t{3}, "dictation"},
      {int64_t{4}, "default"},
      {int64_t{-1}, "default"},
      {int64_t{-4294967296}, "default"},
      {std::nullopt, "default"},
      {PreferenceValue(std::string("2")), "default"},
      {PreferenceValue(true), "default"},
      // A whole number stored as a real converts without loss; a fraction does not.
      {PreferenceValue(2.0), "emoji"},
      {PreferenceValue(2.5), "default"},
  };
  for (const auto& c : cases) {
    auto advice = advice_with(c.value);
    EXPECT_EQ(advice["globeAction"], c.action);
    // Shortcuts with fn are free of side effects only when the key does nothing, so even an
    // unknown setting counts as not clean.
    EXPECT_EQ(advice["fnChordsClean"], c.action == "nothing") << c.action;
    if (c.action == "nothing")
      EXPECT_EQ(advice["message"].get<std::string>().find(" To stop it"), std::string::npos);
    else
      EXPECT_TRUE(advice["message"].get<std::string>().ends_with(kHowToStop)) << c.action;
  }
  // The same key of another app is not the Globe key's setting.
  EXPECT_EQ(advice_with(int64_t{0}, "com.apple.finder")["globeAction"], "default");
}

TEST_F(KeyboardAdvice, TheRepliesWordForWord) {
  platform::sim::Scene scene;
  use(std::move(scene));
  // An empty scene has no preference set, which gives the default advice. The whole body is
  // compared once here, and the other actions by their message alone.
  EXPECT_EQ(harness.get("/dictation/keyboard").body,
            R"({"fnChordsClean":false,"globeAction":"default","message":"Your Mac uses its )"
            R"(default Globe (fn) key action, which can open the emoji picker or switch )"
            R"(languages when fn is tapped alone.)" +
                kHowToStop + "\"}");
  EXPECT_EQ(advice_with(int64_t{0})["message"],
            "Your Globe (fn) key does nothing on its own, so fn shortcuts work without side "
            "effects.");
  EXPECT_EQ(advice_with(int64_t{3})["message"],
            "Your Globe (fn) key starts Apple Dictation. Pressing fn twice can start "
            "Apple\u2019s dictation along with Tarvik\u2019s." +
                kHowToStop);
  // Asks the advice function directly; the step from the stored number to this action is covered
  // by the test above.
  EXPECT_EQ(dictation::keyboard::advice(GlobeAction::inputSource).message,
            "Your Globe (fn) key switches the keyboard language. A quick tap of fn can change "
            "your input source while you dictate." +
                kHowToStop);
  EXPECT_EQ(dictation::keyboard::advice(GlobeAction::emoji).message,
            "Your Globe (fn) key opens Emoji & Symbols. A quick tap of fn can open the picker "
            "while you dictate." +
                kHowToStop);
}

// The warm route over a state whose model client is the one given.
struct Warm {
  // This service supplies the dictation state only. The model client comes from the caller and
  // usually points at the fake service of the test itself, so scripts and request counts belong
  // there and not to this one.
  Service s;
  testing_support::RouteHarness harness;
  explicit Warm(provider::OpenAi client)
      : harness({.provider = std::make_shared<const provider::OpenAi>(client), .dictation = s.d},
                dictation::routes::routes()) {}
  http::Response post(std::string body = "{}") const {
    return harness.post("/dictation/warm", std::move(body));
  }
};

TEST(WarmRoute, TheDirectServiceCountsAnyAnswer) {
  Service s;
  // Even 401 and 500 count as warm, because any answer shows that the connection to the service is
  // up.
  for (int status : {200, 401, 500}) {
    s.fake.script("/v1/models/gpt-transcribe", ScriptedAnswer::json(status, R"({"x":1})"));
    Warm warm(testing_support::direct(s.fake, s.ledger));
    auto reply = warm.post();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"warm":true})") << status;
  }
  ASSERT_EQ(s.fake.request_count(), 3u);
  auto sent = s.fake.requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1/models/gpt-transcribe");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-test-key");
  // Not metered.
  EXPECT_EQ(s.ledger.calls(), 0u);
}

TEST(WarmRoute, TheRelayCountsOnlyASuccess) {
  // Unlike the direct service, the relay must report success: 204 counts as well as 200, while an
  // answer of 401 or 503 leaves it cold.
  Service s;
  for (auto [status, warm_body] :
       {std::pair{200, R"({"warm":true})"}, std::pair{204, R"({"warm":true})"},
        std::pair{503, R"({"warm":false})"}, std::pair{401, R"({"warm":false})"}}) {
    s.fake.script("/api/health", ScriptedAnswer::json(status, "{}"));
    Warm warm(testing_support::hosted(s.fake, s.ledger));
    EXPECT_EQ(warm.post().body, warm_body) << status;
  }
  ASSERT_EQ(s.fake.request_count(), 4u);
  auto sent = s.fake.requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/api/health");
  // The health request goes out without credentials.
  EXPECT_EQ(sent.header("authorization"), std::nullopt);
}

TEST(WarmRoute, NothingIsSentWithoutAKeyOrForAWrongBody) {
  Service s;
  // A key of spaces and tabs counts as no key. The route then answers normally that it is cold
  // instead of failing.
  for (const std::string key : {"", "  \t "}) {
    Warm warm(testing_support::direct(s.fake, s.ledger, key));
    EXPECT_EQ(warm.post().body, R"({"warm":false})");
  }
  // This client has a usable key, so the refusals that follow are due to the request alone: an
  // unknown field is 422, an empty body 400 and a missing content type 415.
  Warm warm(testing_support::direct(s.fake, s.ledger));
  EXPECT_EQ(warm.post(R"({"x":1})").status, 422);
  EXPECT_EQ(warm.post("").status, 400);
  EXPECT_EQ(warm.harness.post("/dictation/warm", "{}", std::nullopt).status, 415);
  // Covers the five posts above: neither a blank key nor a refused body led to a request.
  EXPECT_EQ(s.fake.request_count(), 0u);
}

TEST(WarmRoute, NoServiceOrNoAnswerInTimeIsCold) {
  std::string gone;
  {
    // The fake service lives only inside this block. Its address outlives it, which leaves a URL
    // where nothing is listening any more.
    testing_support::FakeModelService closed;
    gone = closed.url("/v1");
  }
  testing_support::TestLedger ledger;
  auto down = provider::OpenAi::with_base_url("sk-test-key", gone, ledger.handle());
  ASSERT_TRUE(down);
  EXPECT_EQ(Warm(*down).post().body, R"({"warm":false})");

  Service s;
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  // The answer is held back for 3,000 ms while the call below may wait 200 ms.
  slow.before_head = std::chrono::milliseconds(3000);
  s.fake.script("/v1/models/gpt-transcribe", slow);
  const auto start = std::chrono::steady_clock::now();
  // Called directly rather than through the route, so that the test can set a short time limit.
  EXPECT_FALSE(dictation::routes::warm_up(testing_support::direct(s.fake, s.ledger),
                                          std::chrono::milliseconds(200)));
  // The bound lies below the 3,000 ms of the scripted answer, so meeting it shows that the call
  // gave up by itself. The 2,300 ms above the limit allow for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
