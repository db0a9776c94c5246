// Leases, declines and planned accesses of tasks.

#include "oneway/lease/leases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using oneway::lease::LeaseKind;
using oneway::lease::Leases;
using oneway::lease::Planned;

// Passed in wherever a time is needed, so expiry can be tested to the millisecond without waiting
// or reading the real clock.
constexpr uint64_t kNow = 1'800'000'000'000;

// The label stays the same whatever the scope or kind, so tests that pass another kind still see
// the Chrome label.
Planned planned(std::optional<std::string> scope, LeaseKind kind = LeaseKind::Chrome) {
  return Planned{kind, "Chrome on shop.example", std::move(scope), "q-1"};
}

TEST(Leases, CoverTheirTaskKindAndScopeUntilTheyExpire) {
  Leases leases;
  ASSERT_TRUE(leases.grant("t1", planned("shop.example"), 15, kNow));
  ASSERT_TRUE(leases.grant("t1", planned(std::nullopt, LeaseKind::Drive), 30, kNow));
  // 15 minutes are 900,000 ms. The Drive lease runs for 30 and so outlives this moment.
  const uint64_t end = kNow + 15 * 60'000;
  struct Case {
    std::string task;
    LeaseKind kind;
    std::optional<std::string> scope;
    uint64_t at;
    bool covered;
  } cases[] = {
      {"t1", LeaseKind::Chrome, "shop.example", kNow, true},
      {"t1", LeaseKind::Chrome, "SHOP.Example", kNow, true},
      {"t1", LeaseKind::Chrome, "other.example", kNow, false},
      {"t1", LeaseKind::Chrome, std::nullopt, kNow, true},  // any scope of the kind will do
      {"t1", LeaseKind::Chrome, "shop.example", end - 1, true},
      {"t1", LeaseKind::Chrome, "shop.example", end, false},  // expiring now no longer covers
      {"t2", LeaseKind::Chrome, "shop.example", kNow, false},
      {"t1", LeaseKind::Connector, std::nullopt, kNow, false},
      {"t1", LeaseKind::Drive, "anything", kNow, true},  // a lease without scope covers all
  };
  // The message prints the time as an offset from kNow. No case lies before kNow, so the unsigned
  // subtraction cannot wrap.
  for (const auto& c : cases)
    EXPECT_EQ(leases.covers(c.task, c.kind, c.scope, c.at), c.covered)
        << c.task << " " << c.scope.value_or("-") << " " << c.at - kNow;
  EXPECT_EQ(leases.live(end).size(), 1u);  // the chrome lease is dropped at its end
}

// A decline with a scope refuses that scope alone, ignoring case, and leaves the kind as a whole
// open. A decline without a scope refuses the kind with any scope, but not other kinds. Clearing
// removes both sorts for the task.
TEST(Leases, DeclinesRefuseTheirScopeOrTheWholeKind) {
  Leases leases;
  leases.decline("t1", LeaseKind::Chrome, "shop.example");
  EXPECT_TRUE(leases.declined("t1", LeaseKind::Chrome, "Shop.example"));
  EXPECT_FALSE(leases.declined("t1", LeaseKind::Chrome, "other.example"));
  EXPECT_FALSE(leases.declined("t1", LeaseKind::Chrome, std::nullopt));
  leases.decline("t1", LeaseKind::Chrome, std::nullopt);
  EXPECT_TRUE(leases.declined("t1", LeaseKind::Chrome, "other.example"));
  EXPECT_TRUE(leases.declined("t1", LeaseKind::Chrome, std::nullopt));
  EXPECT_FALSE(leases.declined("t1", LeaseKind::Drive, std::nullopt));
  leases.clear_declines("t1");
  EXPECT_FALSE(leases.declined("t1", LeaseKind::Chrome, std::nullopt));
}

// Replacing compares scopes exactly, although covers() ignores case: the second grant takes the
// place of the first, while the upper-case spelling becomes a lease of its own. Hence two live
// leases after three grants.
TEST(Leases, AGrantReplacesTheSameAccessAndLiftsItsDecline) {
  Leases leases;
  leases.decline("t1", LeaseKind::Chrome, "shop.example");
  auto first = leases.grant("t1", planned("shop.example"), 15, kNow);
  auto second = leases.grant("t1", planned("shop.example"), 30, kNow + 1);
  auto other_case = leases.grant("t1", planned("SHOP.example"), 30, kNow + 2);
  ASSERT_TRUE(first && second && other_case);
  EXPECT_FALSE(leases.declined("t1", LeaseKind::Chrome, "shop.example"));
  auto live = leases.live(kNow);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].id, second->id);
  // The replacement counts its 30 minutes from its own grant at kNow + 1; nothing of the first
  // lease's 15 minutes is carried over.
  EXPECT_EQ(live[0].expires_at, kNow + 1 + 30 * 60'000);
  EXPECT_EQ(live[1].id, other_case->id);
}

TEST(Leases, LeaseMinutesZeroLastUntilTheJobEndsAtMostFourHours) {
  Leases leases;
  auto lease = leases.grant("t1", planned(std::nullopt), 0, kNow);
  ASSERT_TRUE(lease);
  EXPECT_TRUE(lease->until_job_end);
  // Even a lease for the whole job gets an end time, 240 minutes or 14,400,000 ms after the grant,
  // so it expires if end_job is never called.
  EXPECT_EQ(lease->expires_at, kNow + 240 * 60'000);
  EXPECT_EQ(lease->id.size(), 36u);
  leases.end_job("t1");
  EXPECT_TRUE(leases.live(kNow).empty());
}

TEST(Leases, TheSixtyFifthGrantDropsTheOldest) {
  Leases leases;
  std::string oldest;
  for (int i = 0; i < 65; ++i) {
    // A different task each time keeps a grant from replacing an earlier one, so the list really
    // grows to its limit of 64. The 65th grant then pushes out the lease of t0, and t1 moves to
    // the front.
    auto lease = leases.grant("t" + std::to_string(i), planned(std::nullopt), 15, kNow);
    ASSERT_TRUE(lease);
    if (i == 0) oldest = lease->id;
  }
  auto live = leases.live(kNow);
  ASSERT_EQ(live.size(), 64u);
  EXPECT_EQ(live.front().task_id, "t1");
  EXPECT_FALSE(leases.revoke(oldest));
}

// Revoking returns the lease as it was and records a decline for the same access, so the task is
// refused from then on rather than merely uncovered. A second call with the same id finds nothing.
TEST(Leases, RevokeTakesTheLeaseOutOnceAndDeclinesItsAccess) {
  Leases leases;
  auto lease = leases.grant("t1", planned("shop.example"), 15, kNow);
  ASSERT_TRUE(lease);
  auto revoked = leases.revoke(lease->id);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(*revoked, *lease);
  EXPECT_FALSE(leases.revoke(lease->id));
  EXPECT_FALSE(leases.covers("t1", LeaseKind::Chrome, "shop.example", kNow));
  EXPECT_TRUE(leases.declined("t1", LeaseKind::Chrome, "shop.example"));
}

// A task holds one plan at a time, so a newer question overwrites the older one's plan. Taking it
// removes it, which keeps one answer from being applied twice.
TEST(Leases, ThePlanOfATaskIsReplacedAndTakenOnce) {
  Leases leases;
  leases.plan("t1", planned("a.example"));
  leases.plan("t1", planned("b.example"));
  EXPECT_EQ(leases.tasks(), std::set<std::string>{"t1"});
  auto plan = leases.take_plan("t1");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->scope, "b.example");
  EXPECT_FALSE(leases.take_plan("t1"));
}

TEST(Leases, TheViewWritesItsKeysInByteOrder) {
  Leases leases;
  auto lease = leases.grant("t1", planned(std::nullopt, LeaseKind::Connector), 15, kNow);
  ASSERT_TRUE(lease);
  // Compared as text, so the order of the keys counts as well as their values. A lease without a
  // scope writes null instead of leaving the key out.
  EXPECT_EQ(oneway::lease::view(*lease).dump(),
            R"({"expiresAt":)" + std::to_string(kNow + 900'000) + R"(,"grantedAt":)" +
                std::to_string(kNow) + R"(,"id":")" + lease->id +
                R"(","kind":"connector","label":"Chrome on shop.example","scope":null,)"
                R"("taskId":"t1","untilJobEnd":false})");
}

}  // namespace
