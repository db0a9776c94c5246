// The periodic tick's thread on a clock the test moves: one step at once, then one each period,
// and none once it is stopped.

#include "routines/ticker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/fake_clock.hpp"

namespace routines_test {
namespace {

using testing_support::FakeClock;

TEST(RoutineTicker, StepsAtOnceThenEachPeriodUntilStopped) {
  auto clock = std::make_shared<FakeClock>(FakeClock::Sleeps::block);
  std::mutex mu;
  std::vector<uint64_t> steps;
  routines::Ticker ticker(
      [&](uint64_t now) {
        std::lock_guard lock(mu);
        steps.push_back(now);
      },
      clock);
  // The first step comes before the first wait, whose deadline is one period on.
  const auto start = clock->now();
  EXPECT_EQ(clock->wait_sleep(1), start + std::chrono::seconds(30));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(steps, std::vector<uint64_t>{FakeClock::kWallStart});
  }
  clock->advance(std::chrono::seconds(30));
  EXPECT_EQ(clock->wait_sleep(2), start + std::chrono::seconds(60));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(steps,
              (std::vector<uint64_t>{FakeClock::kWallStart, FakeClock::kWallStart + 30'000}));
  }
  // Stopping ends the wait at once and joins the thread; no step follows.
  ticker.stop();
  std::lock_guard lock(mu);
  EXPECT_EQ(steps.size(), 2u);
}

}  // namespace
}  // namespace routines_test
