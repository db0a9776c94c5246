// The stop-aware sleeps: a sleep lasts its span unless its stop comes first, and then ends at
// once; the system clock's wait on a condition ends when the condition holds.

#include "models/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

#include "models/app_error.hpp"

namespace {

using namespace std::chrono_literals;
using models::Steady;

// The stop token given as {} belongs to no stop source and can never be triggered, so a true
// result can only mean that the span ran out.
TEST(Sleep, LastsItsSpanWhenNothingStopsIt) {
  const models::SystemClock clock;
  struct Case {
    const char* name;
    std::function<bool(Steady::duration)> sleep;
  } cases[] = {
      {"sleep_for", [](Steady::duration d) { return models::sleep_for(d, {}); }},
      {"sleep_until",
       [](Steady::duration d) { return models::sleep_until(Steady::now() + d, {}); }},
      {"the system clock", [&](Steady::duration d) { return clock.sleep_for(d, {}); }},
  };
  for (const Case& c : cases) {
    const auto start = Steady::now();
    EXPECT_TRUE(c.sleep(20ms)) << c.name;
    // Only the lower bound is checked, because a busy machine may wake a sleeper late but must not
    // wake it early.
    EXPECT_GE(Steady::now() - start, 20ms) << c.name;
  }
}

TEST(Sleep, AStopEndsItAtOnceWhetherItCameBeforeOrDuring) {
  std::stop_source before;
  before.request_stop();
  EXPECT_FALSE(models::sleep_for(1h, before.get_token()));
  EXPECT_FALSE(models::SystemClock{}.sleep_until(Steady::now() + 1h, before.get_token()));

  // The stop may arrive before the other thread has begun its sleep or in the middle of it; both
  // must give false. A missed stop would hold get for an hour.
  std::stop_source during;
  auto sleeping =
      std::async(std::launch::async, [&] { return models::sleep_for(1h, during.get_token()); });
  during.request_stop();
  EXPECT_FALSE(sleeping.get());
}

TEST(SystemClock, AWaitEndsWhenTheConditionHoldsOrAtTheDeadline) {
  const models::SystemClock clock;
  std::mutex mu;
  std::condition_variable_any cv;
  bool ready = false;
  // The flag changes under the mutex, so the change cannot slip between the waiter's check and its
  // wait. The thread is declared after what it uses and is therefore joined before any of that is
  // destroyed.
  std::jthread setter([&] {
    std::lock_guard lock(mu);
    ready = true;
    cv.notify_all();
  });
  {
    // The inner scope releases the mutex, which is locked again below.
    std::unique_lock lock(mu);
    EXPECT_TRUE(clock.wait_until(cv, lock, clock.now() + 1h, {}, [&] { return ready; }));
  }

  std::unique_lock lock(mu);
  const auto start = clock.now();
  EXPECT_FALSE(clock.wait_until(cv, lock, start + 20ms, {}, [] { return false; }));
  EXPECT_GE(clock.now() - start, 20ms);
}

// The reading is taken between two others, so it must lie within them.
TEST(SystemClock, TheWallClockIsTheSystemsMilliseconds) {
  const uint64_t before = models::now_ms();
  const uint64_t wall = models::SystemClock{}.wall_ms();
  EXPECT_GE(wall, before);
  EXPECT_LE(wall, models::now_ms());
}

}  // namespace
