// The permit pool: waiters are served in the order they asked, a stopped waiter leaves the line
// without taking or holding anything, and a permit's slot comes back when the permit goes.

#include "models/permits.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace {

using testing_support::eventually;

TEST(PermitPool, WaitersAreServedInTurnAndAStoppedOneLeavesTheLine) {
  auto permits = models::PermitPool::make(1);
  auto first = permits->acquire();
  ASSERT_TRUE(first);
  EXPECT_EQ(permits->available(), 0u);

  std::mutex mu;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  std::stop_source cancel_second;
  for (int i = 0; i < 3; ++i) {
    const std::stop_token stop = i == 1 ? cancel_second.get_token() : std::stop_token{};
    waiters.emplace_back([&, i, stop] {
      auto permit = permits->acquire(stop);
      std::lock_guard lock(mu);
      order.push_back(permit ? i : -i - 10);
    });
    // Each joins the line before the next, so the line's order is known.
    ASSERT_TRUE(eventually([&] { return permits->waiting() == static_cast<size_t>(i + 1); }));
  }
  cancel_second.request_stop();
  ASSERT_TRUE(eventually([&] { return permits->waiting() == 2; }));
  first.reset();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(order, (std::vector<int>{-11, 0, 2}));
  EXPECT_EQ(permits->available(), 1u);
}

TEST(PermitPool, APermitGivesItsSlotBackOnceWhenItGoes) {
  auto permits = models::PermitPool::make(2);
  {
    auto a = permits->try_acquire();
    auto b = permits->try_acquire();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(permits->try_acquire());

    // A moved permit is one permit: the slot comes back once, when its last holder goes.
    models::Permit moved = std::move(*a);
    a.reset();
    EXPECT_EQ(permits->available(), 0u);
    moved.release();
    EXPECT_FALSE(moved.held());
    moved.release();
    EXPECT_EQ(permits->available(), 1u);

    // Assigning over a held permit gives the old slot back.
    auto c = permits->try_acquire();
    ASSERT_TRUE(c);
    *b = std::move(*c);
    EXPECT_EQ(permits->available(), 1u);
  }
  EXPECT_EQ(permits->available(), 2u);

  // A permit keeps its pool alive after every other handle is gone.
  auto last = permits->try_acquire();
  ASSERT_TRUE(last);
  std::weak_ptr<models::PermitPool> pool = permits;
  permits.reset();
  EXPECT_FALSE(pool.expired());
  last.reset();
  EXPECT_TRUE(pool.expired());
}

TEST(PermitPool, NobodyTakesAPermitPastTheLine) {
  auto permits = models::PermitPool::make(1);
  auto held = permits->try_acquire();
  ASSERT_TRUE(held);
  std::latch done{1};
  bool served = false;
  std::jthread waiter([&] {
    auto permit = permits->acquire();
    served = permit.has_value();
    done.wait();
  });
  ASSERT_TRUE(eventually([&] { return permits->waiting() == 1; }));
  // The slot given back belongs to the one in line, whether or not it has woken yet.
  held.reset();
  EXPECT_FALSE(permits->try_acquire());
  done.count_down();
  waiter.join();
  EXPECT_TRUE(served);
  EXPECT_TRUE(permits->try_acquire());
}

}  // namespace
