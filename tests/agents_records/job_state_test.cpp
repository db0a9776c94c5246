/*
 * Tests how a job's state is written to JSON and read back, and how token usage is taken from a
 * response and summed. Members at their empty values are left out on writing and restored as
 * defaults on reading, so an empty job is just `{}`. Usage counts are clamped instead of failing
 * or wrapping, unlike the state reader, which refuses numbers out of range.
 */
#include <gtest/gtest.h>

#include "agents/records/job_state.hpp"

using agents::job::Continuation;
using agents::job::JobRepeat;
using agents::job::JobState;
using agents::job::TokenUsage;
namespace json = models::json;

namespace {
json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}
}  // namespace

TEST(JobState, EmptyStateIsWrittenAsAnEmptyObject) {
  EXPECT_EQ(json::dump(JobState{}.to_json()), "{}");
  EXPECT_EQ(JobState::from_json(parsed("{}")).value(), JobState{});

  // Usage without requests is left out and reads back as zeros.
  JobState job;
  // The fields are input, cached input, output, reasoning and requests. The last one decides
  // whether usage is written, so the 10, 2, 5 and 1 are dropped here on purpose.
  job.usage = TokenUsage{10, 2, 5, 1, 0};
  EXPECT_EQ(json::dump(job.to_json()), "{}");
  EXPECT_EQ(JobState::from_json(parsed(json::dump(job.to_json())))->usage, TokenUsage{});
}

TEST(JobState, FullStateRoundTripsByteForByte) {
  // The schedule belongs to the routine store; its member order must survive unchanged.
  const std::string text =
      R"({"title":"Trip","brief":{"goal":"Book","rules":["No chains"],"tone":"calm"},)"
      R"("request":"Book a table","segment":2,"steps":7,"progress":["Read a page"],)"
      R"("runningSince":1700000000000,"continuation":"runOn",)"
      R"("usage":{"input":100,"cachedInput":20,"output":50,"reasoning":10,"requests":3},)"
      R"("safetyStop":true,"repeat":{"routineId":"r1","title":"Daily","description":"Every day",)"
      R"("paused":false,"nextRunAt":1700000100000,)"
      R"("schedule":{"time":"08:00","kind":"daily","weekdays":[1,3]}},"secondWinds":1,)"
      R"("runToFinish":true,"unattendedSince":1700000000001,"unattendedParts":4,)"
      R"("notNowUntil":1700000000002,"handoff":{"plan":"Go","leftOut":1}})";
  auto job = JobState::from_json(parsed(text));
  ASSERT_TRUE(job) << job.error().text();
  // Comparing the dumped text, not parsed values, makes member order part of the check. The
  // schedule keeps `time` before `kind` as it came in, so sorting or rebuilding it would fail
  // here.
  EXPECT_EQ(json::dump(job->to_json()), text);
  EXPECT_EQ(job->continuation, Continuation::RunOn);
  EXPECT_EQ(job->brief.rules, std::vector<std::string>{"No chains"});
}

TEST(JobState, ReadingRules) {
  // Unknown members are ignored; optional members read null as absent.
  auto job = JobState::from_json(parsed(R"({"later":true,"handoff":null,"runningSince":null})"));
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_FALSE(job->handoff);

  // The first repeat lacks `nextRunAt` and the second has a null schedule: a repeat may be absent
  // as a whole but not incomplete. 4294967296 does not fit the 32-bit segment.
  const char* refused[] = {
      R"({"continuation":"later"})",
      R"({"repeat":{"routineId":"r","title":"t","description":"d","paused":false,"schedule":{}}})",
      R"({"repeat":{"routineId":"r","title":"t","description":"d","paused":false,"nextRunAt":1,"schedule":null}})",
      R"({"segment":4294967296})",
      R"({"steps":null})",
      R"({"progress":[1]})",
  };
  for (const char* text : refused) EXPECT_FALSE(JobState::from_json(parsed(text))) << text;
  EXPECT_EQ(JobState::from_json(parsed(R"({"continuation":"later"})"), "job").error().text(),
            "job.continuation: unknown variant `later`, expected one of `keepGoing`, `resume`, "
            "`retry`, `runOn`");
}

// Each response counts as one request even when it carries no usage. Negative, fractional, null,
// text and boolean counts become 0, and 99999999999 is capped at 4294967295.
TEST(TokenUsage, FromAResponseAndAddedWithoutWrapping) {
  struct Case {
    const char* answer;
    TokenUsage usage;
  } cases[] = {
      {R"({"usage":{"input_tokens":120,"input_tokens_details":{"cached_tokens":20},)"
       R"("output_tokens":40,"output_tokens_details":{"reasoning_tokens":8}}})",
       {120, 20, 40, 8, 1}},
      {R"({"id":"resp"})", {0, 0, 0, 0, 1}},
      {R"({"usage":{"input_tokens":-3,"output_tokens":2.5,"input_tokens_details":null}})",
       {0, 0, 0, 0, 1}},
      {R"({"usage":{"input_tokens":"12","output_tokens":true}})", {0, 0, 0, 0, 1}},
      {R"({"usage":{"input_tokens":99999999999,"output_tokens":4294967295}})",
       {4294967295, 0, 4294967295, 0, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TokenUsage::from_response(parsed(c.answer)), c.usage) << c.answer;

  TokenUsage total{10, 1, 5, 0, 1};
  total.add({2, 3, 4, 5, 1});
  EXPECT_EQ(total, (TokenUsage{12, 4, 9, 5, 2}));
  // Each sum stops at its own type's maximum: the 64-bit input goes from UINT64_MAX - 1 plus 5 to
  // UINT64_MAX, and the 32-bit request count stays at UINT32_MAX.
  TokenUsage full{UINT64_MAX - 1, 0, 0, 0, UINT32_MAX};
  full.add({5, 0, 0, 0, 1});
  EXPECT_EQ(full, (TokenUsage{UINT64_MAX, 0, 0, 0, UINT32_MAX}));
}
