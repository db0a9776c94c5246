// Work run with a deadline: its result in time, or a time-out or a stop, and in every case the
// work's thread has ended when the call returns. The work below waits only on its stop token, so
// an ending that comes from anything but the helper's stop would show as a hang, not a pass.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stop_token>
#include <thread>

#include "models/deadline.hpp"

namespace {

using namespace std::chrono_literals;
using models::Overrun;

// Work that starts, waits until it is asked to stop, then records that it has finished.
struct StoppableWork {
  std::latch started{1};
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> finished{false};

  int operator()(std::stop_token stop) {
    started.count_down();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    saw_stop = stop.stop_requested();
    // Still busy a moment after the stop, so that a caller returning without joining the thread
    // would find `finished` unset.
    std::this_thread::sleep_for(20ms);
    finished = true;
    return 1;
  }
};

TEST(RunWithin, WorkThatFinishesInTimeGivesItsResult) {
  std::stop_source caller;
  std::thread::id worker;
  auto result = models::run_within(10s, caller.get_token(), [&](std::stop_token stop) {
    worker = std::this_thread::get_id();
    return stop.stop_requested() ? -1 : 42;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(RunWithin, TheDeadlineStopsTheWorkAndWaitsForIt) {
  StoppableWork work;
  auto start = std::chrono::steady_clock::now();
  auto result = models::run_within(100ms, {}, std::ref(work));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Overrun::timed_out);
  EXPECT_TRUE(work.saw_stop);
  EXPECT_TRUE(work.finished);
}

TEST(RunWithin, TheCallersStopEndsTheWaitAtOnce) {
  StoppableWork work;
  std::stop_source caller;
  std::jthread stopper([&] {
    work.started.wait();
    caller.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto result = models::run_within(60s, caller.get_token(), std::ref(work));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Overrun::stopped);
  EXPECT_TRUE(work.saw_stop);
  EXPECT_TRUE(work.finished);
}

TEST(RunWithin, ACallerAlreadyStoppedStillRunsAndJoinsTheWork) {
  StoppableWork work;
  std::stop_source caller;
  caller.request_stop();
  auto result = models::run_within(60s, caller.get_token(), std::ref(work));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Overrun::stopped);
  EXPECT_TRUE(work.finished);
}

}  // namespace
