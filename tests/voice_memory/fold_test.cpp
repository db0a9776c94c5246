// Folding earlier days: the plan, the request the model gets, the reading of its reply, applying
// it, and the reasons a fold does nothing. Days are those of UTC here.

#include "voice_memory/fold.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "support/fake_clock.hpp"
#include "support/fake_model_service.hpp"
#include "support/model_client_fixture.hpp"
#include "support/model_replies.hpp"

namespace {

using namespace voice_memory;
using testing_support::FakeClock;
using testing_support::FakeModelService;
using testing_support::ScriptedAnswer;
using testing_support::TestLedger;
using testing_support::replies::answer_reply;
namespace json = models::json;

constexpr uint64_t kDay = 86'400'000;
constexpr uint64_t kHour = 3'600'000;
// 2027-01-15 08:00 UTC, the fake clock's start.
constexpr uint64_t kToday = FakeClock::kWallStart;

// The days and the "time" of each line follow the process time zone, so the expected values hold
// only in UTC. tzset makes the C library read the changed TZ.
void utc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// fold() runs the whole path from the plan through the model call to applying the reply. add()
// stores a line at a chosen time, so lines can be placed on earlier days without moving the clock.
class Fold : public ::testing::Test {
 protected:
  void SetUp() override { utc(); }
  // An ASSERT in a helper returns only from the helper, so a failed append is recorded while the
  // test itself goes on.
  void add(uint64_t at, std::string text, Role role = Role::User) {
    ASSERT_TRUE(memory.append(app::AppendMemory{role, std::move(text)}, at));
  }
  // The client is built anew for each call, which lets a test vary the key; the default key is
  // enough to reach the fake.
  models::Result<FoldOutcome> fold(std::string key = "sk-test") {
    return compact(memory, testing_support::direct(fake, ledger, key), "gpt-6-luna", clock);
  }
  std::vector<std::string> entry_texts() {
    std::vector<std::string> out;
    for (const auto& e : memory.snapshot().entries) out.push_back(e.text);
    return out;
  }

  FakeModelService fake;
  TestLedger ledger;
  FakeClock clock;
  VoiceMemory memory = VoiceMemory::memory();
};

TEST_F(Fold, EarlierDaysBecomeSummariesThroughTheModel) {
  // These three lines are at 07:00 and 08:00 on 14 January and 08:00 on the 13th, added out of day
  // order. The request lists the 13th first, and the stored summaries are in day order too,
  // although the reply gives the 14th first.
  add(kToday - kDay - kHour, "Book the dentist", Role::User);
  add(kToday - kDay, "Booked for Friday", Role::Assistant);
  add(kToday - 2 * kDay, "Call Velka");
  add(kToday, "Today stays");
  // The \n in the raw string is a JSON escape, so the summary holds a line break; with the space
  // after it, it is stored as one space.
  fake.script("/v1/responses",
              answer_reply(R"( {"days":[{"day":"2027-01-14","summary":"Asked )"
                           R"(for a dentist;\n booked Friday."},)"
                           R"({"day":"2027-01-13","summary":"Called Velka."}]} )"));
  auto outcome = fold();
  ASSERT_TRUE(outcome) << outcome.error().message;
  // Three lines went into two days. Without a reason in the third place, `skipped` is left out of
  // the JSON.
  EXPECT_EQ(*outcome, (FoldOutcome{3, 2, std::nullopt}));
  EXPECT_EQ(json::dump(outcome->to_json()), R"({"folded":3,"days":2})");
  EXPECT_EQ(entry_texts(), std::vector<std::string>{"Today stays"});
  const Memory after = memory.snapshot();
  ASSERT_EQ(after.days.size(), 2u);
  EXPECT_EQ(after.days[0],
            (DaySummary{"2027-01-13", "Called Velka.", 1, kToday - 2 * kDay, kToday - 2 * kDay}));
  // After the text come the number of lines folded and the times of the earliest and latest: two
  // lines, 07:00 to 08:00.
  EXPECT_EQ(after.days[1], (DaySummary{"2027-01-14", "Asked for a dentist; booked Friday.", 2,
                                       kToday - kDay - kHour, kToday - kDay}));

  // The exact request, metered as memory.
  ASSERT_EQ(fake.request_count(), 1u);
  auto body = *json::parse(fake.requests()[0].body);
  json::Value expected_input = json::Value::array({json::Value{
      {"content",
       R"({"days":[{"day":"2027-01-13","lines":[{"speaker":"user","text":"Call Velka",)"
       R"("time":"08:00"}],"previousSummary":null},{"day":"2027-01-14","lines":[{"speaker":"user",)"
       R"("text":"Book the dentist","time":"07:00"},{"speaker":"Tarvik","text":"Booked for )"
       R"(Friday","time":"08:00"}],"previousSummary":null}]})"},
      {"role", "user"}}});
  EXPECT_EQ(body["input"], expected_input);
  EXPECT_EQ(body["instructions"], std::string(kFoldInstructions));
  EXPECT_EQ(body["max_output_tokens"], 1600);
  EXPECT_EQ(body["model"], "gpt-6-luna");
  EXPECT_EQ(body["reasoning"], (json::Value{{"effort", "low"}}));
  EXPECT_EQ(body["store"], false);
  // The count catches a member added to the request, which the checks by name above would not see.
  EXPECT_EQ(body.size(), 6u);
  EXPECT_EQ(ledger.last().trigger, receipt::Trigger::memory);
}

TEST_F(Fold, AnEarlierSummaryOfTheDayIsMergedIn) {
  add(kToday - kDay - 2 * kHour, "first");
  fake.script("/v1/responses",
              {answer_reply(R"({"days":[{"day":"2027-01-14","summary":"One."}]})"),
               answer_reply(R"({"days":[{"day":"2027-01-14","summary":"Two."}]})")});
  ASSERT_TRUE(fold());
  // The first fold took one line at 06:00. These two are at 05:00 and 09:00 of the same day, so
  // the merged summary must count 1 + 2 = 3 lines and widen its range on both sides, while
  // `folded` counts only the two new ones.
  add(kToday - kDay - 3 * kHour, "earlier");
  add(kToday - kDay + kHour, "later");
  // Without this step the second fold would be skipped as "recent" and the model would not be
  // asked.
  clock.advance(std::chrono::milliseconds(kFoldHoldMs));
  auto outcome = fold();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->folded, 2u);
  auto body = *json::parse(fake.requests()[1].body);
  auto input = *json::parse(body["input"][0]["content"].get<std::string>());
  EXPECT_EQ(input["days"][0]["previousSummary"], "One.");
  const Memory after = memory.snapshot();
  ASSERT_EQ(after.days.size(), 1u);
  EXPECT_EQ(after.days[0], (DaySummary{"2027-01-14", "Two.", 3, kToday - kDay - 3 * kHour,
                                       kToday - kDay + kHour}));
}

TEST_F(Fold, TheReasonsToDoNothing) {
  // No key, every time, and it does not hold a later fold back.
  EXPECT_EQ(*fold(" "), (FoldOutcome{0, 0, "no provider"}));
  EXPECT_EQ(*fold(""), (FoldOutcome{0, 0, "no provider"}));
  add(kToday, "only today");
  // The keyless calls above left no attempt on record, or this would say "recent". Finding nothing
  // earlier does count as an attempt, so the next call is held back, up to the last millisecond of
  // the hold.
  EXPECT_EQ(*fold(), (FoldOutcome{0, 0, "nothing earlier"}));
  EXPECT_EQ(*fold(), (FoldOutcome{0, 0, "recent"}));
  clock.advance(std::chrono::milliseconds(kFoldHoldMs - 1));
  EXPECT_EQ(*fold(), (FoldOutcome{0, 0, "recent"}));
  clock.advance(std::chrono::milliseconds(1));
  add(kToday - kDay, "yesterday");
  // Setting the flag by hand plays a fold in progress. compact gives up and must leave the flag
  // set, since clearing it would let another fold run beside the first.
  memory.folding().store(true);
  EXPECT_EQ(*fold(), (FoldOutcome{0, 0, "busy"}));
  EXPECT_TRUE(memory.folding().load());
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(Fold, AnAttemptLaterThanNowHoldsFoldsBack) {
  // The wall clock was set back after an attempt.
  ASSERT_TRUE(memory.begin_attempt(kToday + kDay));
  // Times are unsigned, so a plain now minus last would wrap to a huge number here and let the
  // attempt through. The hold runs its full length from the later time, and refused attempts do
  // not extend it: the one at kFoldHoldMs - 1 does not delay the one a millisecond later.
  EXPECT_FALSE(memory.begin_attempt(kToday));
  EXPECT_FALSE(memory.begin_attempt(kToday + kDay + kFoldHoldMs - 1));
  EXPECT_TRUE(memory.begin_attempt(kToday + kDay + kFoldHoldMs));
}

TEST_F(Fold, RepliesThatCannotBeUsed) {
  add(kToday - kDay, "yesterday");
  const std::string days = R"({"days":[{"day":"2027-01-14","summary":"S."}]})";
  // Apart from the last case, each answer contains usable JSON and is refused for what goes with
  // it: a fence, prose, the status, or the length, where spaces pad the text to 16,001 characters.
  struct Case {
    const char* name;
    ScriptedAnswer answer;
  } cases[] = {
      {"fenced", answer_reply("```json\n" + days + "\n```")},
      {"followed by prose", answer_reply(days + " Done.")},
      {"incomplete", answer_reply(days, "incomplete")},
      {"too long", answer_reply(days + std::string(16'001 - days.size(), ' '))},
      {"no text", ScriptedAnswer::json(200, R"({"status":"completed","output":[]})")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves past the hold of the attempt before. A call skipped as "recent" would be a success and
    // would leave the scripted answer unread.
    clock.advance(std::chrono::milliseconds(kFoldHoldMs));
    fake.script("/v1/responses", c.answer);
    auto outcome = fold();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              models::AppError::unavailable("Memory folding returned an invalid response."));
    // A refused reply leaves the line in the store, so a later fold can still take it, and the
    // flag is down again.
    EXPECT_EQ(entry_texts(), std::vector<std::string>{"yesterday"});
    EXPECT_FALSE(memory.folding().load());
  }
  // A model call that fails passes its error on.
  clock.advance(std::chrono::milliseconds(kFoldHoldMs));
  fake.script("/v1/responses", ScriptedAnswer::json(500, R"({"error":{"message":"down"}})"));
  auto failed = fold();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message, "Memory folding returned an invalid response.");
  EXPECT_FALSE(memory.folding().load());
}

TEST_F(Fold, WhatTheReplySaysOfEachDay) {
  add(kToday - 3 * kDay, "three");
  add(kToday - 2 * kDay, "two");
  add(kToday - kDay, "one");
  // Only one of the five rows is usable. The 14th is cut from 1,000 to 900 characters and its
  // second row is ignored; the 13th has a blank summary; 1 January was not planned; a day given as
  // a number is passed over. The 12th is not mentioned at all. Lines of days without a usable
  // summary stay in the store.
  fake.script("/v1/responses",
              answer_reply(R"({"days":[{"day":"2027-01-14","summary":")" + std::string(1000, 'x') +
                           R"("},{"day":"2027-01-14","summary":"second"},)"
                           R"({"day":"2027-01-13","summary":" \n "},{"day":"2027-01-01",)"
                           R"("summary":"unplanned"},{"day":5,"summary":"x"}]})"));
  auto outcome = fold();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (FoldOutcome{1, 1, std::nullopt}));
  EXPECT_EQ(entry_texts(), (std::vector<std::string>{"three", "two"}));
  const Memory after = memory.snapshot();
  ASSERT_EQ(after.days.size(), 1u);
  EXPECT_EQ(after.days[0].text, std::string(900, 'x'));
}

TEST_F(Fold, PlanningStopsAtEightDaysAndAtTheBudget) {
  Memory nine;
  // The lines run from 6 to 14 January. Eight days are planned from the oldest on, so the 14th is
  // left for a later fold, and the line dated tomorrow is not planned.
  for (uint64_t d = 9; d >= 1; --d) nine.entries.push_back({kToday - d * kDay, Role::User, "x"});
  nine.entries.push_back({kToday + kDay, Role::User, "tomorrow"});
  auto plan = plan_days(nine, kToday, local_day);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->days.size(), 8u);
  EXPECT_EQ(plan->days.front().day, "2027-01-06");
  EXPECT_EQ(plan->days.back().day, "2027-01-13");

  Memory long_lines;
  // A future line and one of today do not stop the walk; the fourth long line passes the budget.
  long_lines.entries.push_back({kToday + kDay, Role::User, "later"});
  long_lines.entries.push_back({kToday, Role::User, "today"});
  for (int i = 0; i < 5; ++i)
    long_lines.entries.push_back({kToday - kDay, Role::User, std::string(4'000, 'a')});
  plan = plan_days(long_lines, kToday, local_day);
  ASSERT_TRUE(plan);
  // Three of the five lines of 4,000 characters are planned. A day can therefore be folded in
  // parts, which is where the earlier summary sent with the request comes in.
  EXPECT_EQ(plan->days[0].entries.size(), 3u);

  EXPECT_FALSE(plan_days(Memory{}, kToday, local_day));
  // When the day function cannot name a day there is no plan, even with lines that would otherwise
  // be folded.
  EXPECT_FALSE(plan_days(nine, kToday, [](uint64_t) { return std::optional<std::string>{}; }));
}

TEST_F(Fold, AClearDuringTheCallForgetsThePlanAndNewLinesStay) {
  add(kToday - kDay, "planned");
  auto plan = memory.plan(kToday, local_day);
  ASSERT_TRUE(plan);
  // A line of the same day arrives while the model answers: it is not folded away.
  add(kToday - kDay + 1, "arrived meanwhile");
  // apply removes the lines the plan holds, not all lines of the day: both are of 14 January, but
  // only the one stored when the plan was made is folded.
  auto applied = memory.apply(*plan, {{"2027-01-14", "Summary."}}, kToday);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->folded, 1u);
  EXPECT_EQ(entry_texts(), std::vector<std::string>{"arrived meanwhile"});

  auto second = memory.plan(kToday, local_day);
  ASSERT_TRUE(second);
  ASSERT_TRUE(memory.clear());
  // The plan is older than the clear, and storing its summary would bring back what was erased.
  // The result is an outcome with a reason, not an error.
  auto forgotten = memory.apply(*second, {{"2027-01-14", "Summary."}}, kToday);
  ASSERT_TRUE(forgotten);
  EXPECT_EQ(*forgotten, (FoldOutcome{0, 0, "forgotten"}));
  EXPECT_TRUE(memory.snapshot().days.empty());
}

// An abandoned fold clears its flag, so a later one is not "busy".
TEST_F(Fold, AStoppedFoldLeavesNoFlagBehind) {
  add(kToday - kDay, "yesterday");
  auto slow = answer_reply(R"({"days":[]})");
  // The answer is held back for five minutes, so a quick end of the fold can only come from the
  // stop token.
  slow.before_head = std::chrono::minutes(5);
  fake.script("/v1/responses", {slow, answer_reply(R"({"days":[]})")});
  std::stop_source stop;
  std::jthread folding([&] {
    (void)compact(memory, testing_support::direct(fake, ledger), "gpt-6-luna", clock,
                  stop.get_token());
  });
  // Waiting for the request puts the stop inside the model call, not before it. The join then
  // makes sure compact has returned before the flag is read.
  ASSERT_TRUE(fake.wait_for_requests(1));
  stop.request_stop();
  folding.join();
  EXPECT_FALSE(memory.folding().load());
  clock.advance(std::chrono::milliseconds(kFoldHoldMs));
  // The second scripted answer names no days: the fold ran, so there is no reason to give, yet
  // nothing was folded.
  EXPECT_EQ(*fold(), (FoldOutcome{0, 0, std::nullopt}));
}

// The dash and the 6 both count: "gpt6" and "gpt-" do not qualify. For names that do not, the
// request has no `reasoning` member at all.
TEST(FoldModel, LowEffortIsForGpt6Names) {
  struct Case {
    const char* model;
    bool low;
  } cases[] = {{"gpt-6-luna", true},     {"gpt-6-sol", true}, {"gpt-6", true},
               {"gpt-5.6-terra", false}, {"gpt6", false},     {"gpt-", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(low_effort(c.model), c.low) << c.model;
    EXPECT_EQ(fold_body(c.model, FoldPlan{}).contains("reasoning"), c.low) << c.model;
  }
}

// finished is false for the words failed, cancelled and incomplete; a status that is not a string,
// or a reply that is an array, counts as finished and simply yields no text. output_text takes the
// `output_text` parts of `message` items, joined with a line break, and passes over reasoning,
// refusals and a message without content.
TEST(FoldReply, FinishedAndOutputText) {
  struct Case {
    const char* reply;
    bool finished;
    const char* text;
  } cases[] = {
      {R"({"status":"failed"})", false, ""},
      {R"({"status":"cancelled"})", false, ""},
      {R"({"status":"incomplete"})", false, ""},
      {R"({"status":7})", true, ""},
      {R"([1])", true, ""},
      {R"({"output":[{"type":"reasoning","content":[{"type":"output_text","text":"no"}]},)"
       R"({"type":"message","content":[{"type":"output_text","text":"a"},{"type":"refusal",)"
       R"("refusal":"r"},{"type":"output_text","text":"b"}]},{"type":"message"}]})",
       true, "a\nb"},
  };
  for (const Case& c : cases) {
    auto reply = *json::parse(c.reply);
    EXPECT_EQ(finished(reply), c.finished) << c.reply;
    EXPECT_EQ(output_text(reply), c.text) << c.reply;
  }
}

}  // namespace
