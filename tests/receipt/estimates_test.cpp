/*
 * Checks the cost figures that estimates gives for a month, which come from the month's own rows
 * once enough of them qualify and from prices until then. Rows made by sample are gathered by
 * month_of into a Month, which goes to estimates with the agent, deep and realtime model names and
 * the number of steps in a job part. The job step and the deep question learn separately, from
 * five and from three qualifying rows, so a month can have "history" for one and "table" for the
 * other. The job and deep basis strings tell which source was used.
 */
#include "receipt/estimates.hpp"

#include <gtest/gtest.h>

namespace {

using receipt::CallKind;
using receipt::Month;
using receipt::Row;
using receipt::TokenBasis;
using receipt::Trigger;
using receipt::api::estimates;

constexpr const char* kAgent = "gpt-6-luna";
constexpr const char* kDeep = "gpt-6-sol";
constexpr const char* kRealtime = "gpt-realtime-2.1";
constexpr uint64_t kAt = 1'781'524'800'000;

// As built by default, the row qualifies as a job step: it succeeded, is a responses call, has its
// tokens from usage and was asked by a job. Its default model is not kDeep, so it teaches the step
// cost without touching the deep question.
Row sample(double cents, Trigger trigger = Trigger::job, std::string model = "gpt-5.6-terra") {
  Row r;
  r.at = kAt;
  r.trigger = trigger;
  r.host = "api.example.com";
  r.kind = CallKind::responses;
  r.model = std::move(model);
  r.tokens.input = 10;
  r.cents = cents;
  r.basis = TokenBasis::usage;
  r.ok = true;
  return r;
}

// Rows are applied in the order given, which matters where later rows push earlier ones out of the
// recent ones.
Month month_of(const std::vector<Row>& rows) {
  Month m = Month::empty("2026-06");
  for (const Row& r : rows) m.apply(r);
  return m;
}

TEST(Estimates, WithoutRowsEveryFigureComesFromTheTable) {
  const auto e = estimates(Month::empty("2026-06"), kAgent, kDeep, kRealtime, 40);
  EXPECT_DOUBLE_EQ(e.voice_per_minute_cents, 5.024);
  EXPECT_DOUBLE_EQ(e.deep_question_cents, 24.0);
  EXPECT_DOUBLE_EQ(e.job_step_cents, 1.72);
  EXPECT_DOUBLE_EQ(e.job_part_cents, 68.8);
  EXPECT_EQ(e.job_basis, "table");
  EXPECT_EQ(e.deep_basis, "table");
}

TEST(Estimates, ModelsWithoutAFittingTextOrRealtimePriceUseTheFallbacks) {
  // 4,000 uncached, 4,000 cached and 700 output tokens at 10, 1 and 40 dollars per million.
  for (const char* agent : {"made-up-model", "gpt-realtime-2.1", "gpt-transcribe"}) {
    // The realtime place gets a text model here, so all three models lack a fitting price in the
    // same call.
    const auto e = estimates(Month::empty("2026-06"), agent, "also-made-up", "gpt-6-luna", 1);
    EXPECT_DOUBLE_EQ(e.job_step_cents, 7.2) << agent;
    EXPECT_DOUBLE_EQ(e.deep_question_cents, 24.0) << agent;
    // The fallback realtime price is the realtime row's.
    EXPECT_DOUBLE_EQ(e.voice_per_minute_cents, 5.024) << agent;
  }
}

TEST(Estimates, FiveJobStepsTeachTheStepCost) {
  std::vector<Row> rows{sample(1), sample(2), sample(3), sample(4, Trigger::routine)};
  auto e = estimates(month_of(rows), kAgent, kDeep, kRealtime, 40);
  EXPECT_EQ(e.job_basis, "table");
  EXPECT_DOUBLE_EQ(e.job_step_cents, 1.72);

  // Any model counts, the deep model's included, as long as a job or routine asked.
  rows.push_back(sample(5, Trigger::job, kDeep));
  e = estimates(month_of(rows), kAgent, kDeep, kRealtime, 40);
  EXPECT_EQ(e.job_basis, "history");
  // The mean of 1, 2, 3, 4 and 5 cents is 3, and forty steps of it make a part of 120.
  EXPECT_DOUBLE_EQ(e.job_step_cents, 3.0);
  EXPECT_DOUBLE_EQ(e.job_part_cents, 120.0);
}

TEST(Estimates, ThreeDeepRequestsTeachTheDeepQuestionAtTwiceTheirMean) {
  std::vector<Row> rows{sample(10, Trigger::app, kDeep), sample(20, Trigger::voice, kDeep)};
  auto e = estimates(month_of(rows), kAgent, kDeep, kRealtime, 40);
  EXPECT_EQ(e.deep_basis, "table");
  EXPECT_DOUBLE_EQ(e.deep_question_cents, 24.0);

  // The third row completes the sample: 10, 20 and 33 average 21, and twice that is 42. The three
  // triggers differ because the deep question goes by the model, not by who asked.
  rows.push_back(sample(33, Trigger::helper, kDeep));
  e = estimates(month_of(rows), kAgent, kDeep, kRealtime, 40);
  EXPECT_EQ(e.deep_basis, "history");
  EXPECT_DOUBLE_EQ(e.deep_question_cents, 42.0);
  EXPECT_EQ(e.job_basis, "table");  // none of them was a job step
}

TEST(Estimates, RowsThatDoNotShowWhatARequestCostsAreNoSamples) {
  struct Case {
    const char* name;
    void (*spoil)(Row&);
  } cases[] = {
      {"failed", [](Row& r) { r.ok = false; }},
      {"counted from size", [](Row& r) { r.basis = TokenBasis::size; }},
      {"not priced", [](Row& r) { r.basis = TokenBasis::none; }},
      {"a transcription", [](Row& r) { r.kind = CallKind::transcription; }},
      {"a voice turn", [](Row& r) { r.kind = CallKind::voice_turn; }},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows;
    // Six rows of a job on the deep model would be enough for both figures, so a "table" basis can
    // only come from what was spoiled.
    for (int i = 0; i < 6; ++i) {
      rows.push_back(sample(50, Trigger::job, kDeep));
      c.spoil(rows.back());
    }
    const auto e = estimates(month_of(rows), kAgent, kDeep, kRealtime, 40);
    EXPECT_EQ(e.job_basis, "table") << c.name;
    EXPECT_EQ(e.deep_basis, "table") << c.name;
  }
}

TEST(Estimates, ADatedNameOfTheDeepModelIsNotTheDeepModel) {
  // Three rows would be enough if the name matched, so this shows that the deep model is compared
  // by its whole name, not by its beginning.
  std::vector<Row> rows(3, sample(10, Trigger::app, "gpt-6-sol-2026-01-01"));
  const auto e = estimates(month_of(rows), kAgent, kDeep, kRealtime, 40);
  EXPECT_EQ(e.deep_basis, "table");
}

TEST(Estimates, APartIsTheUnroundedStepTimesTheStepsAndZeroStepsCountAsOne) {
  // Mean 0.12342: the step shows 0.1234, ten steps 1.2342 (not ten times 0.1234).
  const std::vector<Row> rows{sample(0.1234), sample(0.1234), sample(0.1234), sample(0.1234),
                              sample(0.1235)};
  struct Case {
    uint32_t steps;
    double part;
  } cases[] = {{0, 0.1234}, {1, 0.1234}, {10, 1.2342}};
  for (const auto& c : cases) {
    const auto e = estimates(month_of(rows), kAgent, kDeep, kRealtime, c.steps);
    EXPECT_DOUBLE_EQ(e.job_step_cents, 0.1234) << c.steps;
    EXPECT_DOUBLE_EQ(e.job_part_cents, c.part) << c.steps;
  }
}

TEST(Estimates, OnlyTheLastRowsOfABusyMonthTeach) {
  std::vector<Row> rows(5, sample(9));
  Row other = sample(1, Trigger::app);  // no job step
  // One full run of kRecentRows newer rows pushes out the five job steps, which would otherwise
  // have been enough for "history".
  for (size_t i = 0; i < receipt::kRecentRows; ++i) rows.push_back(other);
  EXPECT_EQ(estimates(month_of(rows), kAgent, kDeep, kRealtime, 40).job_basis, "table");
}

TEST(Estimates, JsonViewCarriesTheSixFigures) {
  const auto e = estimates(Month::empty("2026-06"), kAgent, kDeep, kRealtime, 40);
  // The text is compared whole, so the order of the keys and the form of the numbers, such as 24.0
  // with its decimal, are part of what is checked.
  EXPECT_EQ(models::json::dump(receipt::api::to_json(e)),
            R"({"deepBasis":"table","deepQuestionCents":24.0,"jobBasis":"table",)"
            R"("jobPartCents":68.8,"jobStepCents":1.72,"voicePerMinuteCents":5.024})");
}

}  // namespace
