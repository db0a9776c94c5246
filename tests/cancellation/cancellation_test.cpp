#include "cancellation/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct YieldCase {
  std::vector<const char*> reasons;
  bool pause_on_input;
  const char* kept;
};

class Yielding : public ::testing::TestWithParam<YieldCase> {};

TEST_P(Yielding, KeepsTheFirstReasonUnlessPausingGivesWay) {
  agents::Cancellation c;
  c.set_pause_on_input(GetParam().pause_on_input);
  for (const char* r : GetParam().reasons) c.yield_control(r);
  EXPECT_EQ(c.yielded(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, Yielding,
                         ::testing::Values(YieldCase{{"mouse"}, false, "mouse"},
                                           YieldCase{{"mouse", "escape"}, false, "mouse"},
                                           YieldCase{{"click", "scroll"}, true, "click"},
                                           YieldCase{{"keyboard", "escape"}, true, "escape"},
                                           YieldCase{{"escape", "mouse"}, true, "escape"},
                                           YieldCase{{"scroll", "stop", "escape"}, true, "stop"}));

TEST(Cancellation, NothingIsRecordedAtFirst) {
  agents::Cancellation c;
  EXPECT_FALSE(c.is_cancelled());
  EXPECT_FALSE(c.yielded());
  EXPECT_FALSE(c.cancelled().stop_requested());
}

TEST(Cancellation, CancelWaitsForAPostingInProgress) {
  agents::Cancellation c;
  std::atomic<bool> posting_done{false};
  std::atomic<bool> cancel_returned{false};
  std::atomic<bool> cancelling{false};
  std::unique_lock held(c.action_lock());
  std::thread canceller([&] {
    cancelling = true;
    cancelling.notify_one();
    c.cancel();
    cancel_returned = true;
    EXPECT_TRUE(posting_done.load());
  });
  // Once the canceller is on its way, the held gate keeps the cancel from taking effect.
  cancelling.wait(false);
  EXPECT_FALSE(cancel_returned.load());
  EXPECT_FALSE(c.is_cancelled());
  posting_done = true;
  held.unlock();
  canceller.join();
  EXPECT_TRUE(c.is_cancelled());
}

TEST(Cancellation, WakesThoseWaitingForIt) {
  agents::Cancellation c;
  std::thread waiter([&] {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    bool woke = cv.wait_for(lock, c.cancelled(), 10s, [] { return false; });
    EXPECT_FALSE(woke);  // no predicate became true: it was the cancel that ended the wait
    EXPECT_TRUE(c.cancelled().stop_requested());
  });
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(20ms);
  c.cancel();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace

namespace {

struct ResumeCase {
  const char* reason;  // none: nothing recorded
  bool pause_on_input;
  bool may_go_on;
  const char* left;  // the reason recorded afterwards
};

class Resuming : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(Resuming, ClearsOnlyAReasonOfTheHands) {
  agents::Cancellation c;
  c.set_pause_on_input(GetParam().pause_on_input);
  if (GetParam().reason) c.yield_control(GetParam().reason);
  EXPECT_EQ(c.resume_control(), GetParam().may_go_on);
  if (GetParam().left)
    EXPECT_EQ(c.yielded(), GetParam().left);
  else
    EXPECT_FALSE(c.yielded());
}

INSTANTIATE_TEST_SUITE_P(Cases, Resuming,
                         ::testing::Values(ResumeCase{nullptr, true, true, nullptr},
                                           ResumeCase{"mouse", true, true, nullptr},
                                           ResumeCase{"keyboard", true, true, nullptr},
                                           ResumeCase{"escape", true, false, "escape"},
                                           ResumeCase{"took-over", true, false, "took-over"},
                                           ResumeCase{"revoked", true, false, "revoked"},
                                           ResumeCase{"Mouse", true, false, "Mouse"},
                                           ResumeCase{"mouse", false, false, "mouse"}));

TEST(Cancellation, CheckAnswersOnceCancelledAndCancelTwiceChangesNothing) {
  agents::Cancellation c;
  EXPECT_TRUE(c.check());
  c.cancel();
  EXPECT_EQ(c.check().error(), models::AppError::cancelled());
  c.cancel();
  EXPECT_TRUE(c.is_cancelled());
  EXPECT_EQ(c.check().error(), models::AppError::cancelled());
}

TEST(Cancellation, WaitedTimeAddsUpAndSaturates) {
  agents::Cancellation c;
  EXPECT_EQ(c.waited(), 0ns);
  c.add_waited(1500ms);
  c.add_waited(2s);
  EXPECT_EQ(c.waited(), 3500ms);
  c.add_waited(std::chrono::nanoseconds::max());
  c.add_waited(1s);
  EXPECT_EQ(c.waited(), std::chrono::nanoseconds::max());
}

}  // namespace
