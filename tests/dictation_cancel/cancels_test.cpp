/*
 * Exercises the cancelling of dictation work, running or finished. A watch carries the ids of a
 * piece of work and the generation current when it was taken; a cancel raises the generation or
 * records ids, and cancelled compares a watch with both. For finished work, written links its ids
 * to a history entry, so that a later cancel can report that entry. Instants are passed in by
 * hand, so expiry is tested without waiting.
 */
#include "dictation/cancel/cancels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace json = models::json;
using namespace std::chrono_literals;
using dictation::cancel::CancelRequest;
using dictation::cancel::Cancels;
using dictation::cancel::Instant;
using dictation::cancel::Reached;
using dictation::cancel::Watch;
using Ids = std::vector<std::string>;

// A monotonic instant the test moves by hand.
const Instant kStart = Instant{} + 1000h;

CancelRequest naming(std::optional<std::string> dictation, std::optional<std::string> target = {},
                     std::optional<std::string> session = {},
                     std::optional<std::string> history = {}) {
  return {std::move(dictation), std::move(target), std::move(session), std::move(history)};
}

// A failed parse is passed on as it is, so from_json runs only on a parsed value. The empty path
// makes messages start at the member name.
json::Read<CancelRequest> read(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return std::unexpected(value.error());
  return CancelRequest::from_json(*value, "");
}

TEST(CancelRequest, EachIdIsOneToSixtyFourIdCharacters) {
  struct Case {
    std::string id;
    bool accepted;
  } cases[] = {
      {std::string(64, 'a'), true},
      {"Ab-09_", true},
      {std::string(65, 'a'), false},
      {"", false},
      {"a b", false},
      {"a.b", false},
      {"\u00e9", false},
      {"a\n", false},
  };
  for (const auto& c : cases) {
    // One id is set per round and the other three stay unset, so a member that validate skipped
    // would show up here.
    for (int member = 0; member < 4; ++member) {
      CancelRequest r;
      std::optional<std::string>* slots[] = {&r.dictation_id, &r.target_id, &r.session_id,
                                             &r.history_id};
      *slots[member] = c.id;
      auto valid = r.validate();
      EXPECT_EQ(valid.has_value(), c.accepted) << c.id << " in member " << member;
      if (!valid) {
        EXPECT_EQ(valid.error(), models::AppError::bad_request(dictation::cancel::kInvalidCancel));
      }
    }
  }
  // Unset differs from empty: "" is refused above, yet a request without ids is valid.
  EXPECT_TRUE(CancelRequest{}.validate());
}

TEST(CancelRequest, ReadsItsFourMembersAndRefusesAnyOther) {
  auto all = read(R"({"dictationId":"d","targetId":"t","sessionId":"s","historyId":"h"})");
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(*all, naming("d", "t", "s", "h"));
  auto none = read("{}");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, CancelRequest{});

  auto unknown = read(R"({"dictationId":"d","ticket":"t"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "ticket: unknown field `ticket`, expected one of `dictationId`, `targetId`, "
            "`sessionId`, `historyId`");
  // A repeated key is refused rather than letting one of the two win.
  EXPECT_FALSE(read(R"({"targetId":"a","targetId":"b"})"));
  EXPECT_FALSE(read(R"({"historyId":7})"));
}

TEST(Cancels, ACancelNamingNothingCancelsOnlyWorkThatStartedBeforeIt) {
  Cancels cancels;
  // Both watches hold generation 0. The cancel raises the counter to 1 and leaves them behind,
  // while the later watch is taken at 1 and stays live. Having no ids does not shield anonymous
  // work.
  const Watch before = cancels.watch({"d1"});
  const Watch anonymous = cancels.watch({});
  EXPECT_FALSE(cancels.cancelled(before, kStart));

  EXPECT_EQ(cancels.cancel(CancelRequest{}, kStart), Reached{});
  EXPECT_EQ(cancels.generation(), 1u);
  const Watch after = cancels.watch({"d2"});
  // A generation never expires.
  EXPECT_TRUE(cancels.cancelled(before, kStart + 10'000h));
  EXPECT_TRUE(cancels.cancelled(anonymous, kStart + 1s));
  EXPECT_FALSE(cancels.cancelled(after, kStart + 1s));
}

TEST(Cancels, AHistoryIdAloneRaisesNoGenerationAndComesBack) {
  Cancels cancels;
  const Watch running = cancels.watch({"d1"});
  auto reached = cancels.cancel(naming({}, {}, {}, "h1"), kStart);
  EXPECT_EQ(reached, (Reached{{"h1"}, {}}));
  EXPECT_EQ(cancels.generation(), 0u);
  EXPECT_FALSE(cancels.cancelled(running, kStart));
}

TEST(Cancels, NamedIdsCancelTheWorkThatCarriesAnyOfThem) {
  Cancels cancels;
  auto reached = cancels.cancel(naming("d1", "t1", "s1"), kStart);
  EXPECT_EQ(reached.ids, (Ids{"d1", "t1", "s1"}));
  EXPECT_TRUE(reached.history_ids.empty());
  EXPECT_EQ(cancels.generation(), 0u);
  // These watches are built by hand with generation 0, equal to the current one, so a matching id
  // is all that can cancel them.
  EXPECT_TRUE(cancels.cancelled({{"x", "t1"}, 0}, kStart));
  EXPECT_TRUE(cancels.cancelled({{"s1"}, 0}, kStart));
  EXPECT_FALSE(cancels.cancelled({{"T1", "d2"}, 0}, kStart));  // ids compare exactly
  EXPECT_FALSE(cancels.cancelled({{}, 0}, kStart));
}

TEST(Cancels, ACancelFindsTheHistoryEntriesOfFinishedWorkOnceEach) {
  Cancels cancels;
  cancels.written(cancels.watch({"d1", "t1"}), "h-b", kStart);
  cancels.written(cancels.watch({"t1"}), "h-a", kStart + 1s);
  cancels.written(cancels.watch({"other"}), "h-c", kStart + 2s);
  // h-b is reachable through d1, through t1 and by its own name, yet comes back once; h-a comes
  // through t1.
  auto reached = cancels.cancel(naming("d1", "t1", {}, "h-b"), kStart + 2min);
  EXPECT_EQ(reached, (Reached{{"h-a", "h-b"}, {"d1", "t1"}}));

  // Work without ids links nothing.
  cancels.written(cancels.watch({}), "h-d", kStart + 3min);
  EXPECT_EQ(cancels.cancel(naming("d1"), kStart + 3min).history_ids, (Ids{"h-b"}));
}

TEST(Cancels, EntriesLastUnderThirtyMinutes) {
  Cancels cancels;
  cancels.cancel(naming("old"), kStart);
  cancels.written(cancels.watch({"done"}), "h1", kStart);
  const Watch old{{"old"}, 0};

  // The limit is 1800 s, exclusive: an age of 1799.999 s still counts, 1800 s does not. Finding h1
  // at +1799 s does not renew its link, which is gone a second later.
  EXPECT_TRUE(cancels.cancelled(old, kStart + 1799s + 999ms));
  EXPECT_EQ(cancels.cancel(naming("done"), kStart + 1799s).history_ids, (Ids{"h1"}));
  EXPECT_FALSE(cancels.cancelled(old, kStart + 1800s));
  EXPECT_TRUE(cancels.cancel(naming("done"), kStart + 1800s).history_ids.empty());
  // The second cancel of "done" was recorded at +1799 s and is still effective.
  EXPECT_TRUE(cancels.cancelled({{"done"}, 0}, kStart + 1800s));
}

TEST(Cancels, AClockThatReadsEarlierKeepsTheEntries) {
  Cancels cancels;
  cancels.cancel(naming("d1"), kStart + 1h);
  cancels.written(cancels.watch({"w"}), "h1", kStart + 1h);
  // The query lies an hour before the record. Such a negative age has to count as fresh, not as
  // expired.
  EXPECT_TRUE(cancels.cancelled({{"d1"}, 0}, kStart));
  EXPECT_EQ(cancels.cancel(naming("w"), kStart).history_ids, (Ids{"h1"}));
}

TEST(Cancels, OnlyTheSixteenNewestOfEachListAreKept) {
  Cancels cancels;
  for (int i = 0; i < 17; ++i) cancels.cancel(naming("d" + std::to_string(i)), kStart);
  // Seventeen go in at one instant and sixteen stay, so the order of arrival decides: d0 drops
  // out, d1 to d16 remain.
  EXPECT_FALSE(cancels.cancelled({{"d0"}, 0}, kStart));
  EXPECT_TRUE(cancels.cancelled({{"d1"}, 0}, kStart));
  EXPECT_TRUE(cancels.cancelled({{"d16"}, 0}, kStart));

  Cancels finished;
  for (int i = 0; i < 17; ++i)
    finished.written(finished.watch({"w" + std::to_string(i)}), "h" + std::to_string(i), kStart);
  // Cancelling w0 adds a cancelled id, not a link, so it does not push out the link from w1 to h1.
  EXPECT_TRUE(finished.cancel(naming("w0"), kStart).history_ids.empty());
  EXPECT_EQ(finished.cancel(naming("w1"), kStart).history_ids, (Ids{"h1"}));
}

}  // namespace
