#include "agents/long_job/long_job.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "models/ids.hpp"
#include "receipt/ledger.hpp"
#include "receipt/row.hpp"
#include "store/atomic_write.hpp"
#include "support/full_disk.hpp"
#include "support/model_client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace job = agents::job;
namespace long_job = agents::long_job;
namespace second_wind = agents::second_wind;
using agents::TaskRecord;
using models::AgentTask;
using models::TaskStatus;
using models::json::Sorted;
using models::json::Value;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kJune = 1'781'524'800'000;
const job::Budget kBudget{seconds(600), 10};
const std::string kPaused =
    "Paused after 10 steps in this part. It continues when you say Keep going.";
const std::string kRunOnPaused =
    "Run to the finish paused: it reached what it may do without you. It continues when you say "
    "Keep going.";

class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::HistoryStore::open(dir.path() / "data");
    ASSERT_TRUE(opened);
    store = *opened;
  }

  std::shared_ptr<TaskRecord> record(bool run_to_finish, uint32_t unattended_parts,
                                     TaskStatus status = TaskStatus::Running) {
    AgentTask t;
    t.id = models::new_uuid();
    t.turn_id = models::new_uuid();
    t.revision = 1;
    t.status = status;
    t.prompt = "Sort the inbox.";
    t.mode = models::TaskMode::Agent;
    t.created_at = t.updated_at = kJune;
    t.push_turn(models::Role::User, t.prompt, std::nullopt, std::nullopt, kJune);
    t.job.segment = 2;
    t.job.running_since = kJune;
    t.job.run_to_finish = run_to_finish;
    t.job.unattended_parts = unattended_parts;
    auto saved = store->update(t);
    EXPECT_TRUE(saved) << saved.error().message;
    return std::make_shared<TaskRecord>(t, store);
  }

  void fail_writes() { store->replace_writer(testing_support::full_disk); }

  static receipt::Row spend(double cents, const std::string& job) {
    receipt::Row r;
    r.at = kJune + 1;
    r.trigger = receipt::Trigger::job;
    r.host = "api.example.com";
    r.kind = receipt::CallKind::responses;
    r.cents = cents;
    r.job = job;
    return r;
  }

  testing_support::TempDir dir;
  std::shared_ptr<storage::HistoryStore> store;
  const Clock::time_point start = Clock::time_point(seconds(1000));
};

TEST_F(SegmentTest, APartIsSpentByItsStepsOrItsWorkingTime) {
  struct Case {
    const char* name;
    uint32_t steps;
    seconds elapsed;
    bool spent;
  } cases[] = {
      {"the first request is never stopped by the clock", 0, seconds(5000), false},
      {"steps and time left", 9, seconds(599), false},
      {"steps used up", 10, seconds(1), true},
      {"working time used up exactly", 1, seconds(600), true},
      {"a start in the future counts as no time", 1, seconds(-50), false},
  };
  for (const Case& c : cases) {
    auto rec = record(false, 0);
    auto out = long_job::segment_spent(*rec, kBudget, c.steps, start, nullptr, start + c.elapsed);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(!std::holds_alternative<long_job::NotSpent>(*out), c.spent) << c.name;
  }
}

TEST_F(SegmentTest, RunToTheFinishOffPausesWithAKeepGoingQuestion) {
  auto rec = record(false, 0);
  auto out = long_job::segment_spent(*rec, kBudget, 10, start, nullptr, start + seconds(200));
  ASSERT_TRUE(out);
  const auto* q = std::get_if<models::PendingQuestion>(&*out);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->prompt,
            "This job has taken 10 steps over about 3 minutes so far and isn't finished. Keep "
            "going?");
  EXPECT_EQ(q->turn_id, rec->snapshot().turn_id);
  EXPECT_EQ(q->purpose, models::QuestionPurpose::KeepGoing);
  const AgentTask after = rec->snapshot();
  EXPECT_EQ(after.events.back().message, kPaused);
  EXPECT_EQ(store->snapshots().front().events.back().message, kPaused);
}

TEST_F(SegmentTest, RunToTheFinishWithoutACapStartsSixPartsOnItsOwn) {
  for (uint32_t parts = 0; parts <= 6; ++parts) {
    auto rec = record(true, parts);
    auto out = long_job::segment_spent(*rec, kBudget, 10, start, nullptr, start + seconds(1));
    ASSERT_TRUE(out) << parts;
    const AgentTask after = rec->snapshot();
    if (parts <= 5) {
      EXPECT_TRUE(std::holds_alternative<long_job::RunOn>(*out)) << parts;
      EXPECT_EQ(after.events.back().message,
                "Part 2 reached its limit after 10 steps. Run to the finish is starting part 3 "
                "on its own.");
      EXPECT_EQ(after.job.unattended_parts, parts + 1);
      EXPECT_EQ(after.job.unattended_since, kJune);
      EXPECT_EQ(after.job.continuation, job::Continuation::RunOn);
      EXPECT_EQ(after.job.segment, 2u);
    } else {
      const auto* q = std::get_if<models::PendingQuestion>(&*out);
      ASSERT_TRUE(q);
      EXPECT_EQ(q->prompt,
                "Run to the finish started 6 parts on its own and the job isn't finished. Set a "
                "cap in the Receipt to let it run longer unattended. Keep going?");
      EXPECT_EQ(after.events.back().message, kRunOnPaused);
      EXPECT_EQ(after.job.unattended_parts, 6u);
    }
  }
}

TEST_F(SegmentTest, TheJobsCapDecidesWhenRunToTheFinishHasACap) {
  struct Case {
    const char* name;
    double spent;
    uint32_t unattended_parts;
    const char* outcome;  // "runOn", "pause" or "runOnPause"
  } cases[] = {
      {"under the cap, whatever the parts", 40, 9, "runOn"},
      {"cap used up before any unattended part", 50, 0, "pause"},
      {"cap used up by unattended parts", 60, 2, "runOnPause"},
  };
  for (const Case& c : cases) {
    auto rec = record(true, c.unattended_parts);
    const std::string id = rec->snapshot().id;
    receipt::Ledger ledger(kJune);
    ASSERT_TRUE(ledger.set_job_cap(id, 50));
    ledger.record(spend(c.spent, id));
    auto out = long_job::segment_spent(*rec, kBudget, 10, start, &ledger, start + seconds(1));
    ASSERT_TRUE(out) << c.name;
    const std::string last = rec->snapshot().events.back().message;
    if (std::string(c.outcome) == "runOn") {
      EXPECT_TRUE(std::holds_alternative<long_job::RunOn>(*out)) << c.name;
    } else if (std::string(c.outcome) == "pause") {
      ASSERT_TRUE(std::holds_alternative<models::PendingQuestion>(*out)) << c.name;
      EXPECT_EQ(last, kPaused) << c.name;
    } else {
      const auto* q = std::get_if<models::PendingQuestion>(&*out);
      ASSERT_TRUE(q) << c.name;
      EXPECT_EQ(q->prompt,
                "Run to the finish has used about 60\u00a2 of this job's 50\u00a2 cap since you "
                "last checked in (2 parts on its own), and the job isn't finished. Keep going "
                "for up to another 50\u00a2?");
      EXPECT_EQ(last, kRunOnPaused) << c.name;
    }
  }
}

TEST_F(SegmentTest, AFinishedTaskIsNotWrittenTo) {
  auto rec = record(true, 0, TaskStatus::Cancelled);
  const AgentTask before = rec->snapshot();
  auto out = long_job::segment_spent(*rec, kBudget, 10, start, nullptr, start + seconds(1));
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::holds_alternative<long_job::RunOn>(*out));
  EXPECT_EQ(rec->snapshot(), before);
}

TEST_F(SegmentTest, AFailedSaveIsTheAnswer) {
  auto rec = record(false, 0);
  const AgentTask before = rec->snapshot();
  fail_writes();
  auto out = long_job::segment_spent(*rec, kBudget, 10, start, nullptr, start + seconds(1));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().status, 503);
  EXPECT_EQ(rec->snapshot(), before);
}

TEST(CapReached, AsksOnlyWhenTheUnattendedSpendReachedTheCap) {
  receipt::Ledger ledger(kJune);
  ASSERT_TRUE(ledger.set_job_cap("job-1", 50));
  receipt::Row r;
  r.at = kJune + 10;
  r.trigger = receipt::Trigger::job;
  r.host = "api.example.com";
  r.kind = receipt::CallKind::responses;
  r.cents = 60;
  r.job = "job-1";
  ledger.record(r);

  AgentTask t;
  t.id = "job-1";
  t.turn_id = "turn-9";
  t.job.run_to_finish = true;
  t.job.unattended_parts = 1;
  EXPECT_FALSE(long_job::cap_reached(t, nullptr));  // no ledger, no cap

  t.job.unattended_since = kJune + 20;  // the spend came before the user last checked in
  EXPECT_FALSE(long_job::cap_reached(t, &ledger));
  t.job.unattended_since = kJune;
  auto q = long_job::cap_reached(t, &ledger);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->turn_id, "turn-9");
  EXPECT_NE(q->prompt.find("about 60\u00a2 of this job's 50\u00a2 cap"), std::string::npos);
  EXPECT_NE(q->prompt.find("(1 part on its own)"), std::string::npos);

  t.job.run_to_finish = false;  // the ledger's own question for the part
  q = long_job::cap_reached(t, &ledger);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->prompt.find("Run to the finish"), std::string::npos);
}

TEST(MoneyText, Amounts) {
  struct Case {
    double cents;
    const char* text;
  } cases[] = {{0, "1\u00a2"},      {-5, "1\u00a2"}, {42.6, "43\u00a2"},
               {99.6, "100\u00a2"}, {250, "$2.50"},  {std::nan(""), "1\u00a2"}};
  for (const Case& c : cases) EXPECT_EQ(long_job::money_text(c.cents), c.text) << c.cents;
}

TEST(RefreshBrief, TheBriefMessage) {
  const Sorted user = {{"content", "hi"}, {"role", "user"}};
  const Sorted stale = {{"content", "Job brief, kept from before"}, {"role", "developer"}};
  const Sorted other = {{"content", "Job brief"}, {"role", "developer"}};
  AgentTask with_rule;
  with_rule.job.brief.rules = {"No chains"};
  AgentTask goal_only;
  goal_only.job.brief.goal = "Book";
  AgentTask continued = goal_only;
  continued.job.continuation = job::Continuation::KeepGoing;
  const std::string brief_text = std::string(job::kBriefPreamble) + "\nRule: No chains";
  const Sorted fresh = {{"content", brief_text}, {"role", "developer"}};
  const Sorted continued_brief = {{"content", std::string(job::kBriefPreamble) + "\nGoal: Book"},
                                  {"role", "developer"}};
  struct Case {
    const char* name;
    std::vector<Sorted> input;
    const AgentTask* task;
    size_t position;
    std::vector<Sorted> expected;
  } cases[] = {
      {"inserted at the position", {user, user}, &with_rule, 1, {user, fresh, user}},
      {"a position past the end appends", {user}, &with_rule, 9, {user, fresh}},
      {"an existing message keeps its place",
       {user, stale, user},
       &with_rule,
       0,
       {user, fresh, user}},
      {"only the first of two is updated", {stale, stale}, &with_rule, 0, {fresh, stale}},
      {"a goal alone states nothing: removed", {user, stale, stale}, &goal_only, 0, {user, stale}},
      {"a goal alone inserts nothing", {user}, &goal_only, 0, {user}},
      {"a continuation brings the goal", {user}, &continued, 0, {continued_brief, user}},
      {"a short developer text is not the brief", {other}, &with_rule, 1, {other, fresh}},
  };
  for (Case& c : cases) {
    long_job::refresh_brief(c.input, *c.task, c.position);
    EXPECT_EQ(c.input, c.expected) << c.name;
  }
}

TEST(CheckStop, Messages) {
  using models::ErrorCode;
  // Only the safety filter's stop is filtered: the task runner marks the job's safety stop by it.
  struct Case {
    const char* reply;
    const char* error;  // empty: no error
    ErrorCode code = ErrorCode::unavailable;
  } cases[] = {
      {R"({"status":"completed"})", ""},
      {R"({"status":"completed","output":[{"content":[{"type":"refusal"}]}]})",
       "The AI provider's safety filter stopped this job, so it didn't finish. I can explain the "
       "general idea instead, without the step-by-step specifics.",
       ErrorCode::filtered},
      {R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}})",
       "The model's reply hit its length limit before the job finished. Try again, or ask for a "
       "shorter result."},
      {R"({"status":"incomplete"})",
       "The model stopped before completing this task. Try a smaller task."},
  };
  for (const Case& c : cases) {
    auto st = long_job::check_stop(Value::parse(c.reply));
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(st) << c.reply;
    } else {
      ASSERT_FALSE(st) << c.reply;
      EXPECT_EQ(st.error().status, 503);
      EXPECT_EQ(st.error().message, c.error);
      EXPECT_EQ(st.error().code, c.code) << c.reply;
    }
  }
}

TEST(NextPartRequest, KeepsTheRunsChoicesAndDropsItsPictures) {
  models::StartAgent r;
  r.prompt = "Sort the inbox.";
  r.mode = models::TaskMode::Agent;
  r.helper_id = "helper-1";
  r.allow_control = true;
  r.allow_screen = true;
  models::StartAgent with_pictures = r;
  with_pictures.screenshot = models::Screenshot{};
  with_pictures.attached_image = agents::attachment::AttachedImage{"data:image/png;base64,", 1, 1};
  EXPECT_EQ(long_job::next_part_request(with_pictures), r);
}

TEST(NotesGuard, FromTheConversation) {
  AgentTask t;
  t.push_turn(models::Role::User, "my bank password is tulip", std::nullopt, std::nullopt, 1);
  const job::NotesGuard guard = long_job::notes_guard(t);
  EXPECT_TRUE(guard.named);
  EXPECT_EQ(guard.secret_words, std::vector<std::string>{"tulip"});

  AgentTask plain;
  plain.push_turn(models::Role::User, "Book a table", std::nullopt, std::nullopt, 1);
  EXPECT_FALSE(long_job::notes_guard(plain).named);
}

TEST(SecondWind, HiccupsFollowTheErrorsCode) {
  using K = second_wind::HiccupKind;
  using H = second_wind::Hiccup;
  using models::AppError;
  using models::ErrorCode;
  const std::string reach = "Could not reach OpenAI. Make sure this Mac is online, then retry.";
  const std::string busy = "Tarvik AI is busy with this account's other requests.";
  struct Case {
    std::string name;
    AppError error;
    std::optional<H> hiccup;
  } cases[] = {
      {"unreachable", AppError::unreachable(reach), H{K::Unreachable}},
      // A rewording of the message keeps its retry; the words alone give none.
      {"unreachable, reworded", AppError::unreachable(reach + "x"), H{K::Unreachable}},
      {"the words of unreachable on another code", AppError::unavailable(reach), std::nullopt},
      {"upstream", AppError::upstream("Tarvik AI returned an error. Try again later."),
       H{K::Unavailable}},
      {"upstream with the relay's 503",
       AppError(ErrorCode::upstream, "Tarvik AI is unavailable right now. Try again shortly.", 503),
       H{K::Unavailable}},
      {"rate limited",
       AppError(ErrorCode::rate_limited, "OpenAI rate or billing limit reached.", 502),
       H{K::RateLimited}},
      {"busy for a stated time", AppError::busy(busy + " Try again in 30 seconds.", 30),
       H{K::RetryAfter, 30}},
      {"busy for longer than a pause", AppError::busy(busy, 3600), H{K::RetryAfter, 3600}},
      {"busy without a wait", AppError::busy(busy + " Try again in a minute."), H{K::RateLimited}},
      {"busy whose seconds are only words", AppError::busy(busy + " Try again in 30 seconds."),
       H{K::RateLimited}},
      {"invalid", AppError(ErrorCode::invalid, "OpenAI rejected this request.", 502), std::nullopt},
      {"not found", AppError(ErrorCode::not_found, "No such model.", 502), std::nullopt},
      {"conflict",
       AppError::conflict("This job has a newer turn. Open it to see the latest update."),
       std::nullopt},
      {"cancelled", AppError::cancelled(), std::nullopt},
      {"taken over", AppError::taken_over("You took over."), std::nullopt},
      {"unavailable", AppError::unavailable("OpenAI returned an invalid response."), std::nullopt},
      {"filtered", AppError::filtered(long_job::kSafetyStopError), std::nullopt},
      {"storage", AppError::storage("Could not save job settings."), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(second_wind::hiccup(c.error), c.hiccup) << c.name;
}

// The model client's own failures, as a turn's streamed request meets them: the passing ones get
// a second wind, whatever their words.
TEST(SecondWind, TheModelClientsPassingFailures) {
  using K = second_wind::HiccupKind;
  using H = second_wind::Hiccup;
  using testing_support::ScriptedAnswer;
  testing_support::TestLedger ledger;
  testing_support::FakeModelService fake;
  ScriptedAnswer cut = ScriptedAnswer::json(200, R"({"id":)");
  cut.cut_off = true;
  const auto relay = [](int status, std::string body) {
    return ScriptedAnswer::json(status, std::move(body));
  };
  struct Case {
    std::string name;
    bool hosted;
    ScriptedAnswer answer;
    std::optional<H> hiccup;
  } cases[] = {
      {"a rate limit", false, ScriptedAnswer::json(429, "{}"), H{K::RateLimited}},
      {"an upstream error", false, ScriptedAnswer::json(500, "{}"), H{K::Unavailable}},
      {"an answer that broke off", false, cut, H{K::Unreachable}},
      {"a rejected configuration", false, ScriptedAnswer::json(400, "{}"), std::nullopt},
      {"a rejected key", false, ScriptedAnswer::json(401, "{}"), std::nullopt},
      {"a missing model", false, ScriptedAnswer::json(404, "{}"), std::nullopt},
      {"an unusable answer", false, ScriptedAnswer::json(200, "not json"), std::nullopt},
      {"the relay busy for 30 seconds", true, relay(429, R"({"retryAfterSeconds":30})"),
       H{K::RetryAfter, 30}},
      {"the relay busy for a while", true, relay(429, "{}"), H{K::RateLimited}},
      {"the relay without an answer from OpenAI", true, relay(504, "{}"), H{K::Unavailable}},
      {"the relay unavailable", true, relay(503, "{}"), H{K::Unavailable}},
      {"the relay unable to start", true, relay(503, R"({"code":"hosted_ai_unavailable"})"),
       H{K::Unavailable}},
      {"the relay's other errors", true, relay(500, "{}"), H{K::Unavailable}},
      {"the relay switched off", true, relay(503, R"({"code":"hosted_ai_disabled"})"),
       std::nullopt},
      {"an allowance used up", true, relay(402, "{}"), std::nullopt},
      {"an account being deleted", true, relay(409, "{}"), std::nullopt},
      {"a refusal of the relay", true, relay(415, "{}"), std::nullopt},
      {"a sign-in refused", true, relay(401, "{}"), std::nullopt},
      {"the relay's answer broke off", true, cut, H{K::Unreachable}},
  };
  const auto no_updates = [](const provider::ResponseStreamUpdate&) {};
  for (auto& c : cases) {
    fake.script("/v1/responses", c.answer);
    fake.script("/api/v1/responses", c.answer);
    auto client =
        c.hosted ? testing_support::hosted(fake, ledger) : testing_support::direct(fake, ledger);
    auto result = client.stream_responses(Sorted{{"model", "gpt-5.6-terra"}}, no_updates);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(second_wind::hiccup(result.error()), c.hiccup)
        << c.name << ": " << result.error().message;
  }

  uint16_t closed_port;
  {
    testing_support::FakeModelService gone;
    closed_port = gone.port();
  }
  const std::string nobody = "http://127.0.0.1:" + std::to_string(closed_port);
  for (bool hosted : {false, true}) {
    auto client =
        hosted
            ? provider::OpenAi::hosted_relay(nobody, testing_support::kDeviceToken, ledger.handle())
            : provider::OpenAi::with_base_url("sk-test", nobody + "/v1", ledger.handle());
    ASSERT_TRUE(client);
    auto result = client->stream_responses(Sorted{{"model", "gpt-5.6-terra"}}, no_updates);
    ASSERT_FALSE(result);
    EXPECT_EQ(second_wind::hiccup(result.error()), H{K::Unreachable}) << hosted;
  }

  // A spent budget holds every call until the month turns: nothing to try again soon.
  ledger.pause_spending();
  auto paused = testing_support::direct(fake, ledger)
                    .stream_responses(Sorted{{"model", "gpt-5.6-terra"}}, no_updates);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().status, 402);
  EXPECT_EQ(second_wind::hiccup(paused.error()), std::nullopt);
}

TEST(SecondWind, PauseBounds) {
  using K = second_wind::HiccupKind;
  using H = second_wind::Hiccup;
  using std::chrono::milliseconds;
  struct Case {
    H hiccup;
    double jitter;
    milliseconds pause;
  } cases[] = {
      {H{K::RateLimited}, 0.5, milliseconds(6000)},
      {H{K::Unreachable}, 1.0, milliseconds(4000)},
      {H{K::Unavailable}, -3, milliseconds(2000)},
      {H{K::RateLimited}, std::nan(""), milliseconds(4000)},
      {H{K::Unreachable}, 7, milliseconds(4000)},
      {H{K::RetryAfter, 30}, 0.9, milliseconds(8000)},
      {H{K::RetryAfter, 1}, 0.9, milliseconds(2000)},
      {H{K::RetryAfter, 5}, 0.9, milliseconds(5000)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(second_wind::pause(c.hiccup, c.jitter), c.pause) << c.jitter;
}

}  // namespace
