/*
 * Tests the readers for a handoff request and a brief update, then the job state's rules on null
 * and exact words. The three differ in strictness: a handoff request ignores unknown members but
 * needs a plan, a brief update refuses unknown members but needs nothing, and a job state accepts
 * null only for certain members. Each case fixes one of these differences, so loosening or
 * tightening a reader shows up here.
 */
#include <gtest/gtest.h>

#include "agents/records/brief_update.hpp"
#include "agents/records/handoff.hpp"
#include "agents/records/job_state.hpp"

using agents::api::BriefUpdate;
using agents::job::Continuation;
using agents::job::HandoffRequest;
using agents::job::JobState;
namespace json = models::json;

namespace {
json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}
}  // namespace

TEST(HandoffRequest, NeedsAPlanPassesOverOtherMembersAndItsTurnsRefuseThem) {
  auto bare = HandoffRequest::from_json(parsed(R"({"plan":"Book Rome"})"));
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(*bare, (HandoffRequest{"Book Rome", {}}));
  // Turns come before the plan here, so the reader must not depend on member order.
  auto full = HandoffRequest::from_json(
      parsed(R"({"turns":[{"role":"user","text":"Rome?"},{"role":"assistant","text":"Yes"}],)"
             R"("plan":"Book Rome"})"));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->turns.size(), 2u);
  EXPECT_EQ(full->turns[1].role, models::Role::Assistant);

  // `leftOut` belongs to the stored handoff, not to the request, so it is passed over like
  // `source` and leaves no trace in the result.
  auto other = HandoffRequest::from_json(
      parsed(R"({"plan":"Go","leftOut":0,"source":{"app":"chat"},"turns":[]})"));
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_EQ(*other, (HandoffRequest{"Go", {}}));

  const char* refused[] = {
      R"({"turns":[]})",
      R"({"plan":null})",
      R"({"plan":"Go","turns":[{"role":"user","text":"a","at":1}]})",
      R"({"plan":"Go","turns":[{"role":"developer","text":"a"}]})",
  };
  for (const char* text : refused) EXPECT_FALSE(HandoffRequest::from_json(parsed(text))) << text;
  // A missing member is reported at the path of the object that lacks it, so the text starts with
  // `packet:` and not `packet.plan:`.
  EXPECT_EQ(HandoffRequest::from_json(parsed(R"({"turns":[]})"), "packet").error().text(),
            "packet: missing field `plan`");
}

// An unset field means no change, and null reads the same as a missing member. A single text for
// `rules` is refused, not turned into a list of one.
TEST(BriefUpdate, TakesAnySubsetAndNullKeeps) {
  EXPECT_EQ(BriefUpdate::from_json(parsed("{}")).value(), BriefUpdate{});
  EXPECT_EQ(BriefUpdate::from_json(parsed(R"({"tone":null})")).value(), BriefUpdate{});
  auto all =
      BriefUpdate::from_json(parsed(R"({"goal":"Ship","rules":["No Fridays"],"tone":"calm"})"));
  ASSERT_TRUE(all);
  // The fields are optionals, so comparing with a plain value also proves that the field is set.
  EXPECT_EQ(all->goal, "Ship");
  EXPECT_EQ(all->rules, std::vector<std::string>{"No Fridays"});
  EXPECT_EQ(all->tone, "calm");
  for (const char* text : {R"({"notes":"x"})", R"({"rules":"one"})", R"({"goal":1})"})
    EXPECT_FALSE(BriefUpdate::from_json(parsed(text))) << text;
}

// Elements are matched by position, null skips a position, and a short array leaves the rest
// unset. In `["Ship",[],"calm"]` the empty list is a set value, distinct from unset rules, so an
// update can tell clearing the rules from keeping them.
TEST(BriefUpdate, MayComeAsAnArrayOfGoalRulesAndTone) {
  struct Case {
    const char* array;
    BriefUpdate update;
  } cases[] = {
      {"[]", {}},
      {R"(["Ship"])", {"Ship", std::nullopt, std::nullopt}},
      {R"([null,["No Fridays"]])", {std::nullopt, std::vector<std::string>{"No Fridays"}, {}}},
      {R"([null,null,"calm"])", {std::nullopt, std::nullopt, "calm"}},
      {R"(["Ship",[],"calm"])", {"Ship", std::vector<std::string>{}, "calm"}},
  };
  for (const auto& c : cases) {
    auto read = BriefUpdate::from_json(parsed(c.array));
    ASSERT_TRUE(read) << c.array << ": " << read.error().text();
    EXPECT_EQ(*read, c.update) << c.array;
  }
  // The error gives the full length, 4, and has no path prefix because no root name was passed.
  auto long_array = BriefUpdate::from_json(parsed(R"(["Ship",[],"calm","x"])"));
  ASSERT_FALSE(long_array);
  EXPECT_EQ(long_array.error().text(),
            "invalid length 4, expected struct BriefUpdate with 3 elements");
}

TEST(JobState, NullReadsAsAbsentOnlyWhereTheRecordSaysSo) {
  auto absent = JobState::from_json(
      parsed(R"({"runningSince":null,"continuation":null,"repeat":null,"unattendedSince":null,)"
             R"("notNowUntil":null,"handoff":null})"));
  ASSERT_TRUE(absent) << absent.error().text();
  EXPECT_EQ(*absent, JobState{});
  // These members may be missing, in which case they take defaults, but an explicit null is an
  // error.
  for (const char* text : {R"({"title":null})", R"({"usage":null})", R"({"brief":null})",
                           R"({"safetyStop":null})", R"({"progress":null})"})
    EXPECT_FALSE(JobState::from_json(parsed(text))) << text;
}

TEST(JobState, ContinuationWordsAreExact) {
  auto job = JobState::from_json(parsed(R"({"continuation":"keepGoing"})"));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->continuation, Continuation::KeepGoing);
  // `keepGoing` is written out although an empty state writes no continuation, so it is a value of
  // its own and not the same as unset. Matching is case-sensitive, as the refused `KeepGoing`
  // shows.
  EXPECT_EQ(json::dump(job->to_json()), R"({"continuation":"keepGoing"})");
  EXPECT_FALSE(JobState::from_json(parsed(R"({"continuation":"KeepGoing"})")));
  // A brief with nothing in it is left out; one member of it is enough to write it.
  JobState with_tone;
  with_tone.brief.tone = "warm";
  EXPECT_EQ(json::dump(with_tone.to_json()), R"({"brief":{"tone":"warm"}})");
  // A stored timetable copy must carry every member.
  EXPECT_FALSE(JobState::from_json(parsed(
      R"({"repeat":{"routineId":"r","title":"t","description":"d","nextRunAt":1,"schedule":{}}})")));
}
