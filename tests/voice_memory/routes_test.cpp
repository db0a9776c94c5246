// The voice memory routes over the state's store, the background fold a regular voice session
// starts, and its runner's shutdown.

#include "voice_memory/routes.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include "main/routes.hpp"
#include "provider/openai.hpp"
#include "provider/realtime_client_secret.hpp"
#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/route_harness.hpp"
#include "voice_memory/background.hpp"
#include "voice_memory/fold.hpp"
#include "voice_memory/memory.hpp"

namespace {

using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;
namespace json = models::json;

constexpr uint64_t kDay = 86'400'000;

// Members are initialised in declaration order, so `harness` stays last: its initialiser uses the
// four above it. `memory` and `fold` are shared with the routes, which lets a test look at the
// store and the runner directly while its requests go through the harness.
class MemoryRoutes : public ::testing::Test {
 protected:
  MemoryRoutes()
      : harness({.provider = std::make_shared<const provider::OpenAi>(
                     testing_support::direct(fake, ledger)),
                 .voice_memory = memory,
                 .voice_fold = fold},
                main_entry::routes()) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  FakeModelService fake;
  TestLedger ledger;
  std::shared_ptr<voice_memory::VoiceMemory> memory =
      std::make_shared<voice_memory::VoiceMemory>(voice_memory::VoiceMemory::memory());
  std::shared_ptr<voice_memory::BackgroundFold> fold =
      std::make_shared<voice_memory::BackgroundFold>();
  testing_support::RouteHarness harness;
};

TEST_F(MemoryRoutes, ListAppendAndClear) {
  EXPECT_EQ(harness.get("/voice/memory").body, R"({"days":[],"entries":[],"screens":[]})");
  auto appended = harness.post("/voice/memory/append",
                               R"({"role":"assistant","text":")" + std::string(650, 'a') + R"("})");
  ASSERT_EQ(appended.status, 200) << appended.body;
  // The time comes from the real clock, so it is read back from the reply and put into the
  // expected text. The comparison then fixes the order of the members and the cut from 650 to 600
  // characters.
  auto entry = *json::parse(appended.body);
  EXPECT_EQ(appended.body, R"({"at":)" + std::to_string(entry["at"].get<uint64_t>()) +
                               R"(,"role":"assistant","text":")" + std::string(600, 'a') + R"("})");
  auto listed = *json::parse(harness.get("/voice/memory").body);
  EXPECT_EQ(listed["entries"].back()["text"], std::string(600, 'a'));

  // The role is case-sensitive, a client cannot set `at`, and a screen needs its picture: all
  // three fail with 422 on the shape of the body. Blank text has the right shape and is refused
  // with 400. Clearing needs an object, so an empty body fails to parse, and `all` is not
  // accepted.
  struct Case {
    std::string target;
    std::string body;
    std::optional<std::string> type;
    uint16_t status;
    std::string answer;  // the start of it
  } cases[] = {
      {"/voice/memory/append", R"({"role":"User","text":"x"})", "application/json", 422,
       "Failed to deserialize"},
      {"/voice/memory/append", R"({"role":"user","text":"x","at":1})", "application/json", 422,
       "Failed to deserialize"},
      {"/voice/memory/append", R"({"role":"user","text":"x"})", std::nullopt, 415, "Expected"},
      {"/voice/memory/append", R"({"role":"user","text":" \n "})", "application/json", 400,
       R"({"error":"Voice memory needs some text."})"},
      {"/voice/memory/clear", "", "application/json", 400, "Failed to parse"},
      {"/voice/memory/clear", R"({"all":true})", "application/json", 422, "Failed to deserialize"},
      {"/voice/memory/compact", R"({"x":1})", "application/json", 422, "Failed to deserialize"},
      {"/voice/memory/screen", R"({"question":"q"})", "application/json", 422,
       "Failed to deserialize"},
  };
  for (const Case& c : cases) {
    auto reply = harness.post(c.target, c.body, c.type);
    EXPECT_EQ(reply.status, c.status) << c.target << " " << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.answer)) << reply.body;
  }
  // None of the refused requests changed the store: the line appended first is still the only one.
  EXPECT_EQ(memory->list(models::now_ms()).entries.size(), 1u);

  auto cleared = harness.post("/voice/memory/clear", "{}");
  EXPECT_EQ(cleared.body, R"({"cleared":true})");
  EXPECT_EQ(harness.get("/voice/memory").body, R"({"days":[],"entries":[],"screens":[]})");
}

TEST_F(MemoryRoutes, TheListingIsSortedAtEveryLevel) {
  // The times 5 and 6 are milliseconds just after the start of 1970, far outside the listing's 30
  // days.
  ASSERT_TRUE(memory->append(app::AppendMemory{models::Role::User, "hi"}, 5));
  ASSERT_TRUE(memory->remember_screen("A page.", 6));
  auto listed = harness.get("/voice/memory").body;
  // Lines older than 30 days are left out of the listing, not of the store.
  EXPECT_EQ(listed, R"({"days":[],"entries":[],"screens":[]})");
  EXPECT_EQ(memory->snapshot().entries.size(), 1u);
  const uint64_t recent = models::now_ms() - 1000;
  ASSERT_TRUE(memory->append(app::AppendMemory{models::Role::User, "hi"}, recent));
  // This is the sentence of the old note again, yet it is listed with its new time, so the note
  // from 6 ms does not absorb it.
  ASSERT_TRUE(memory->remember_screen("A page.", recent));
  EXPECT_EQ(harness.get("/voice/memory").body,
            R"({"days":[],"entries":[{"at":)" + std::to_string(recent) +
                R"(,"role":"user","text":"hi"}],"screens":[{"at":)" + std::to_string(recent) +
                R"(,"text":"A page."}]})");
}

TEST_F(MemoryRoutes, CompactAnswersTheOutcome) {
  auto reply = harness.post("/voice/memory/compact", "{}");
  EXPECT_EQ(reply.status, 200);
  // A fold that finds nothing still counts as an attempt, so the second request falls inside the
  // hold. Unlike the listing, the outcome does not sort its members: `folded` comes before `days`.
  EXPECT_EQ(reply.body, R"({"folded":0,"days":0,"skipped":"nothing earlier"})");
  reply = harness.post("/voice/memory/compact", "{}");
  EXPECT_EQ(reply.body, R"({"folded":0,"days":0,"skipped":"recent"})");
}

TEST_F(MemoryRoutes, ARegularVoiceSessionFoldsEarlierDaysInTheBackground) {
  const uint64_t yesterday = models::now_ms() - kDay;
  // The scripted reply has to name the day the line falls on, or its summary would be ignored as
  // unplanned. The real clock is used here, so the day is worked out and not written down.
  const std::string day = *voice_memory::local_day(yesterday);
  ASSERT_TRUE(memory->append(app::AppendMemory{models::Role::User, "old line"}, yesterday));
  fake.script("/v1/realtime/client_secrets",
              ScriptedAnswer::json(200, R"({"value":"ek_1","expires_at":1700000060})"));
  json::Value answer{
      {"status", "completed"},
      {"output", json::Value::array({json::Value{
                     {"type", "message"},
                     {"content", json::Value::array({json::Value{
                                     {"type", "output_text"},
                                     {"text", R"({"days":[{"day":")" + day +
                                                  R"(","summary":"Said an old line."}]})"}}})}}})}};
  // Both answers are scripted before a session is opened, since the fold calls the model in the
  // background and the test does not control when.
  fake.script("/v1/responses", ScriptedAnswer::json(200, json::dump(answer)));

  // A preview session gets its secret but starts no fold. The request count below confirms it: two
  // secrets and one fold make three, with the fold last.
  auto preview = harness.send([] {
    auto r = testing_support::request("POST", "/realtime/client-secret");
    r.body = R"({"preview":true})";
    return r;
  }());
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_FALSE(fold->running());

  auto regular = harness.send(testing_support::request("POST", "/realtime/client-secret"));
  ASSERT_EQ(regular.status, 200) << regular.body;
  // The fold runs beside the request, so its result is polled for. Waiting for a stored summary is
  // the sure sign; an idle runner could also mean that the fold had not begun.
  ASSERT_TRUE(testing_support::eventually([&] { return !memory->snapshot().days.empty(); }));
  EXPECT_EQ(memory->snapshot().days[0].text, "Said an old line.");
  EXPECT_TRUE(memory->snapshot().entries.empty());
  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].target, "/v1/responses");
  EXPECT_EQ(json::parse(sent[2].body)->at("model"), "gpt-6-luna");
  EXPECT_EQ(ledger.last().trigger, receipt::Trigger::memory);
}

// At shutdown a fold still waiting for the model is stopped and joined; nothing starts after.
TEST(BackgroundFold, StopAbandonsTheCallAndJoins) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  FakeModelService fake;
  TestLedger ledger;
  auto slow = ScriptedAnswer::json(200, R"({"output":[]})");
  // Five minutes is far longer than the test should take, so the call is still open when stop()
  // comes.
  slow.before_head = std::chrono::minutes(5);
  fake.script("/v1/responses", slow);
  auto memory = voice_memory::VoiceMemory::memory();
  ASSERT_TRUE(memory.append(app::AppendMemory{models::Role::User, "old"}, models::now_ms() - kDay));
  voice_memory::BackgroundFold runner;
  ASSERT_TRUE(runner.launch(memory, testing_support::direct(fake, ledger), "gpt-6-luna"));
  // Once the fake has the request, the fold is inside the model call, so the checks that follow do
  // not depend on thread timing.
  ASSERT_TRUE(fake.wait_for_requests(1));
  EXPECT_TRUE(runner.running());
  // A second session while the first fold still runs starts none.
  EXPECT_FALSE(runner.launch(memory, testing_support::direct(fake, ledger), "gpt-6-luna"));
  // The thread is joined before stop returns, so both flags can be read at once without polling:
  // the runner is idle and the store's folding flag is down.
  runner.stop();
  EXPECT_FALSE(runner.running());
  EXPECT_FALSE(memory.folding().load());
  // Nothing is running now, so this refusal comes from the stop itself, unlike the one above,
  // which came from a fold in progress.
  EXPECT_FALSE(runner.launch(memory, testing_support::direct(fake, ledger), "gpt-6-luna"));
  // The abandoned fold removed nothing, so its line is still in the store.
  EXPECT_EQ(memory.snapshot().entries.size(), 1u);
}

}  // namespace
