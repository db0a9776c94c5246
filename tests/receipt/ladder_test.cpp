/*
 * Checks how spending steers the work: which model a turn gets as the month's budget is used up,
 * and when a job has to ask before going on. Each ledger here is in memory and is given its
 * settings and spend rows at fixed June times, then turn_model or cap_reached is asked about it.
 * The budget belongs to the month and the cap to one job, so the two are set and tested apart. The
 * amounts in the question are worded as money words them, which the last test checks by itself.
 */
#include "receipt/ladder.hpp"

#include <cmath>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

namespace {

using receipt::CallKind;
using receipt::Ledger;
using receipt::Row;
using receipt::Trigger;
using receipt::ladder::cap_reached;
using receipt::ladder::money;
using receipt::ladder::turn_model;

constexpr uint64_t kJune = 1'781'524'800'000;  // mid-month, midday

// Without a job the cents count towards the month alone; with one they also count towards that
// job's cap.
Row spend(uint64_t at, double cents, std::optional<std::string> job = std::nullopt) {
  Row r;
  r.at = at;
  r.trigger = Trigger::job;
  r.host = "api.example.com";
  r.kind = CallKind::responses;
  r.cents = cents;
  r.job = std::move(job);
  return r;
}

TEST(TurnModel, OnlyANormalMonthKeepsTheTasksOwnModel) {
  struct Case {
    const char* name;
    double spent;
    bool pause_at_budget;
    const char* expected;
  } cases[] = {
      {"normal", 690, false, "gpt-6-sol"},
      {"lean", 700, false, "gpt-6-luna"},
      {"tight", 950, false, "gpt-6-luna"},
      {"paused", 1000, true, "gpt-6-luna"},
  };
  for (const auto& c : cases) {
    Ledger ledger(kJune);
    // With a budget of 1000 cents, the spends of 690, 700, 950 and 1000 are 69, 70, 95 and 100
    // percent of it.
    ASSERT_TRUE(ledger.update_settings(1000, std::nullopt, c.pause_at_budget));
    ledger.record(spend(kJune, c.spent));
    // The case's name is also the spelling of its level, so a case fails here if its spend no
    // longer lands on the level it is meant to test.
    ASSERT_EQ(receipt::spelling(ledger.status(kJune).level), c.name);
    EXPECT_EQ(turn_model(ledger, "gpt-6-sol", "gpt-6-luna", kJune), c.expected) << c.name;
  }
}

TEST(TurnModel, TheChoiceFollowsTheLevelFromTurnToTurn) {
  Ledger ledger(kJune);
  ASSERT_TRUE(ledger.update_settings(1000, std::nullopt, false));
  EXPECT_EQ(turn_model(ledger, "deep", "chat", kJune), "deep");
  ledger.record(spend(kJune, 900));
  EXPECT_EQ(turn_model(ledger, "deep", "chat", kJune), "chat");
  // Taking the budget away brings back the task's own model although the 900 cents stay recorded:
  // the level is worked out afresh for each turn.
  ASSERT_TRUE(ledger.update_settings(std::nullopt, std::nullopt, false));
  EXPECT_EQ(turn_model(ledger, "deep", "chat", kJune), "deep");
}

TEST(CapReached, TheQuestionNamesTheSpendAndTheCapInCentsOrDollars) {
  struct Case {
    uint32_t cap;
    double spent;
    const char* spent_text;
    const char* cap_text;
  } cases[] = {
      {50, 50.3, "50\u00a2", "50\u00a2"},
      {500, 512.345, "$5.12", "$5.00"},
      {90, 99.6, "100\u00a2", "90\u00a2"},
      {100, 100, "$1.00", "$1.00"},
  };
  for (const auto& c : cases) {
    Ledger ledger(kJune);
    ASSERT_TRUE(ledger.set_job_cap("job-1", c.cap));
    ledger.record(spend(kJune, c.spent, "job-1"));
    auto q = cap_reached(ledger, "job-1", std::nullopt, "turn-7");
    ASSERT_TRUE(q) << c.cap;
    // The cap appears twice, as the limit reached and as the size of the next allowance. Cents or
    // dollars is chosen before rounding, so 99.6 reads as 100¢ while 100 reads as $1.00.
    EXPECT_EQ(q->prompt, std::string("This part of the job has used about ") + c.spent_text +
                             " of its " + c.cap_text +
                             " cap, and the job isn't finished. Keep going for up to another " +
                             c.cap_text + "?");
    EXPECT_EQ(q->turn_id, "turn-7");
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        q->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << q->id;
    ASSERT_EQ(q->options.size(), 2u);
    EXPECT_EQ(q->options[0].id, "keep-going");
    EXPECT_EQ(q->options[0].label, "Keep going");
    EXPECT_EQ(q->options[1].id, "stop-here");
    EXPECT_EQ(q->options[1].label, "Stop here");
    EXPECT_TRUE(q->allow_freeform);
    EXPECT_EQ(q->purpose, models::QuestionPurpose::KeepGoing);
  }
}

TEST(CapReached, NoCapOrSpendBelowItAsksNothing) {
  Ledger ledger(kJune);
  ledger.record(spend(kJune, 80, "job-1"));
  EXPECT_FALSE(cap_reached(ledger, "job-1", std::nullopt, "t"));  // no cap at all

  // The second setting is the default cap for jobs without one of their own, and it applies to the
  // 80 cents recorded before it was set.
  ASSERT_TRUE(ledger.update_settings(std::nullopt, 100, false));
  EXPECT_FALSE(cap_reached(ledger, "job-1", std::nullopt, "t"));  // 80 of the default 100
  ledger.record(spend(kJune, 20, "job-1"));
  EXPECT_TRUE(cap_reached(ledger, "job-1", std::nullopt, "t"));  // exactly the cap

  // A job whose cap was cleared has none, whatever the default.
  ASSERT_TRUE(ledger.set_job_cap("job-1", std::nullopt));
  EXPECT_FALSE(cap_reached(ledger, "job-1", std::nullopt, "t"));
}

TEST(CapReached, OnlySpendSinceThePartBeganCounts) {
  Ledger ledger(kJune);
  ASSERT_TRUE(ledger.set_job_cap("job-1", 50));
  ledger.record(spend(kJune, 40, "job-1"));
  ledger.record(spend(kJune + 1'000, 20, "job-1"));
  // Only the second row falls in this part, 20 cents of 50. Starting at kJune takes in the row at
  // that very time too, making 40 + 20 = 60.
  EXPECT_FALSE(cap_reached(ledger, "job-1", kJune + 1'000, "t"));
  auto q = cap_reached(ledger, "job-1", kJune, "t");
  ASSERT_TRUE(q);
  EXPECT_NE(q->prompt.find("about 60\u00a2 of its 50\u00a2 cap"), std::string::npos) << q->prompt;
}

TEST(Money, SmallAndOddAmountsAreAtLeastOneCent) {
  struct Case {
    double cents;
    const char* text;
  } cases[] = {
      {0.3, "1\u00a2"},
      {0, "1\u00a2"},
      {-5, "1\u00a2"},
      {std::nan(""), "1\u00a2"},
      {std::numeric_limits<double>::infinity(), "1\u00a2"},
      {2.5, "3\u00a2"},
      {99.4, "99\u00a2"},
      {123456.0, "$1234.56"},
  };
  // Amounts that are not finite read as one cent, like zero and negative ones. A half rounds up,
  // so 2.5 gives 3¢, and dollars have no thousands separator.
  for (const auto& c : cases) EXPECT_EQ(money(c.cents), c.text) << c.cents;
}

}  // namespace
