// The lexicon, the try-out, the Globe key advice and the warm-up through the real runtime: lexicon
// changes are kept in the data folder across a restart, the advice follows the simulated Mac's
// preferences, and the warm-up reaches the fake model service or the fake relay.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "models/json.hpp"
#include "support/dictation_peers.hpp"
#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace e2e;
using testing_support::eventually;
using testing_support::FakeModelService;
using testing_support::HttpReply;
using testing_support::ScriptedAnswer;
namespace json = models::json;

const std::string kDeviceToken = "tvd_" + std::string(40, 'L') + "-4_";

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A wrong status is
// reported and the body is still parsed, without exceptions.
json::Sorted ok(const HttpReply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return json::Sorted::parse(reply.body, nullptr, false);
}

TEST(DictationLexiconE2e, ChangesAreKeptAcrossARestartAndTheTryOutUsesThem) {
  // Outlives both runtimes, which are given the same data folder inside it one after the other.
  testing_support::TempDir keep;
  const std::string data = (keep / "data").string();
  std::string word_id;
  {
    // The block ends the first runtime before the second one opens the folder, so what the second
    // one reports must come from disk.
    Runtime rt({}, "", data);
    ASSERT_NE(rt.port, 0);
    word_id = ok(send(rt.port, "POST", "/dictation/lexicon/words/add",
                      R"({"text":"Ostrel","starred":true})"))["id"];
    ok(send(rt.port, "POST", "/dictation/lexicon/fixes/add",
            R"({"heard":"chat gpt","write":"ChatGPT"})"));
    ok(send(rt.port, "POST", "/dictation/lexicon/phrases/add",
            R"({"cue":"sig","text":"Best regards"})"));
    ok(send(rt.port, "POST", "/dictation/lexicon/suppress", R"({"text":"ostrell"})"));

    // Three rules meet in one sentence: "chat gpt" becomes "ChatGPT", the spoken "comma" becomes a
    // comma joined to the word before it, and the cue "sig" grows into "Best regards". The count
    // of 1 is for that one phrase.
    auto tried = send(rt.port, "POST", "/dictation/lexicon/try",
                      R"({"text":"ask chat gpt comma then sig"})");
    EXPECT_EQ(tried.body, R"({"phrases":1,"text":"ask ChatGPT, then Best regards"})");
    // Differs from the word added above only in its first letter's case, and is expected to be
    // refused as an addition.
    auto refused = send(rt.port, "POST", "/dictation/lexicon/words/add", R"({"text":"ostrel"})");
    EXPECT_EQ(refused.status, 400);
    // Stopped explicitly so that the exit code can be checked before the test looks at the saved
    // file.
    EXPECT_EQ(rt.stop(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(data) / "dictation-lexicon.json"));

  Runtime again({}, "", data);
  ASSERT_NE(again.port, 0);
  auto lexicon = ok(send(again.port, "GET", "/dictation/lexicon"));
  // One word, not two: the refused addition left nothing behind.
  ASSERT_EQ(lexicon["words"].size(), 1u);
  EXPECT_EQ(lexicon["words"][0]["id"], word_id);
  EXPECT_EQ(lexicon["words"][0]["starred"], true);
  EXPECT_EQ(lexicon["fixes"][0]["write"], "ChatGPT");
  EXPECT_EQ(lexicon["phrases"][0]["cue"], "sig");
  EXPECT_EQ(lexicon["suppressed"], json::Sorted::array({"ostrell"}));
  // The try-out counted no uses.
  EXPECT_EQ(lexicon["words"][0]["uses"], 0);
  EXPECT_EQ(lexicon["phrases"][0]["uses"], 0);
  // The body is compared as text, so key order and spacing count. The export carries no ids, no
  // use counts and no suppressed words, although the lexicon itself has them.
  EXPECT_EQ(send(again.port, "GET", "/dictation/lexicon/export").body,
            R"({"app":"Tarvik","fixes":[{"heard":"chat gpt","write":"ChatGPT"}],)"
            R"("kind":"dictation-words","phrases":[{"cue":"sig","text":"Best regards"}],)"
            R"("version":1,"words":[{"starred":true,"text":"Ostrel"}]})");

  // Removing the same id twice shows the difference between a word that was there, which gives
  // 200, and one that is gone, which gives 404.
  ok(send(again.port, "POST", "/dictation/lexicon/words/remove", R"({"id":")" + word_id + "\"}"));
  EXPECT_EQ(
      send(again.port, "POST", "/dictation/lexicon/words/remove", R"({"id":")" + word_id + "\"}")
          .status,
      404);
}

TEST(DictationLexiconE2e, TheGlobeKeyAdviceFollowsTheScene) {
  testing_support::TempDir scenes;
  const auto scene = scenes / "scene.json";
  // The scene is written to a second file and then renamed over the first. Both are in the same
  // folder, so the rename swaps the whole file at once and the running program can't read half a
  // scene.
  auto write_scene = [&](std::string preferences) {
    const auto next = scenes / "next.json";
    testing_support::write_file(next, R"({"preferences": )" + preferences + "}");
    std::filesystem::rename(next, scene);
  };
  // The first scene has to exist before the runtime starts, since the next check reads the advice
  // straight away without waiting.
  write_scene(R"({"com.apple.HIToolbox": {"AppleFnUsageType": 0}})");
  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
  Runtime rt(options);
  ASSERT_NE(rt.port, 0);
  EXPECT_EQ(send(rt.port, "GET", "/dictation/keyboard").body,
            R"({"fnChordsClean":true,"globeAction":"nothing","message":"Your Globe (fn) key )"
            R"(does nothing on its own, so fn shortcuts work without side effects."})");

  auto action = [&] {
    return ok(send(rt.port, "GET", "/dictation/keyboard"))["globeAction"].get<std::string>();
  };
  write_scene(R"({"com.apple.HIToolbox": {"AppleFnUsageType": 2}})");
  // The runtime needs some time to notice a changed scene, so the test asks again until the answer
  // changes.
  EXPECT_TRUE(eventually([&] { return action() == "emoji"; }));
  // The value is now the string "0", not the number 0 used at the start. It must not be read as
  // "nothing" and falls back to "default".
  write_scene(R"({"com.apple.HIToolbox": {"AppleFnUsageType": "0"}})");
  EXPECT_TRUE(eventually([&] { return action() == "default"; }));
  auto advice = ok(send(rt.port, "GET", "/dictation/keyboard"));
  EXPECT_EQ(advice["fnChordsClean"], false);
}

TEST(DictationLexiconE2e, WarmUpAgainstTheDirectService) {
  FakeModelService openai;
  // The service answers with a refusal on purpose, to separate reaching the service from being
  // accepted by it.
  openai.script("/v1/models/gpt-transcribe", ScriptedAnswer::json(401, R"({"error":{}})"));
  testing_support::ChildOptions options{{}, {{"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}};
  {
    Runtime without_key(options);
    ASSERT_NE(without_key.port, 0);
    // Without a key the route still answers normally, but reports false and sends nothing to the
    // service.
    EXPECT_EQ(send(without_key.port, "POST", "/dictation/warm", "{}").body, R"({"warm":false})");
    EXPECT_EQ(openai.request_count(), 0u);
  }
  Runtime rt(options, R"(,"apiKey":"sk-e2e-warm")");
  ASSERT_NE(rt.port, 0);
  // An unexpected field is refused before a request goes out, so the count stays at zero and the
  // single request below belongs to the valid call.
  EXPECT_EQ(send(rt.port, "POST", "/dictation/warm", R"({"x":1})").status, 422);
  EXPECT_EQ(openai.request_count(), 0u);
  // A refused key is still an answer: the connection is open.
  EXPECT_EQ(send(rt.port, "POST", "/dictation/warm", "{}").body, R"({"warm":true})");
  ASSERT_EQ(openai.request_count(), 1u);
  auto sent = openai.requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1/models/gpt-transcribe");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-e2e-warm");
}

TEST(DictationLexiconE2e, WarmUpAgainstTheHostedRelay) {
  FakeModelService relay;
  // Two answers are queued and used in order: the first warm-up gets 200 and reports true, the
  // second gets 503 and reports false. Unlike the refused key above, a 503 from the relay doesn't
  // count as warm.
  relay.script("/api/health",
               {ScriptedAnswer::json(200, R"({"ok":true})"), ScriptedAnswer::json(503, "{}")});
  Runtime rt({}, hosted_line(relay, kDeviceToken));
  ASSERT_NE(rt.port, 0);
  EXPECT_EQ(send(rt.port, "POST", "/dictation/warm", "{}").body, R"({"warm":true})");
  EXPECT_EQ(send(rt.port, "POST", "/dictation/warm", "{}").body, R"({"warm":false})");
  // Filtered by path so that requests to other relay routes can't disturb the count.
  std::vector<testing_support::RecordedRequest> health;
  for (auto& r : relay.requests())
    if (r.target == "/api/health") health.push_back(r);
  ASSERT_EQ(health.size(), 2u);
  EXPECT_EQ(health[0].method, "GET");
  // The health call carries no token, although the runtime was started with one.
  EXPECT_EQ(health[0].header("authorization"), std::nullopt);
}

}  // namespace
