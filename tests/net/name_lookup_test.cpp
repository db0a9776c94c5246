// Name lookups that a caller can give up on: an answer of the system's own host table (no query
// leaves the machine), the stop and the deadline that end the wait, and a resolver held by the
// test, whose late answers reach nobody while the lookups that came after it are answered.

#include "net/name_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(NameLookup, AnswersFromTheHostTableWithThePort) {
  net::NameLookup lookups;
  auto found = lookups.lookup("localhost", 8123, Clock::now() + 5s, {});
  ASSERT_TRUE(found);
  ASSERT_FALSE(found->empty());
  const bool loopback = std::any_of(found->begin(), found->end(), [](const net::LookupAddress& a) {
    return (!a.v6 && a.bytes[0] == 127) ||
           (a.v6 &&
            std::all_of(a.bytes.begin(), a.bytes.begin() + 15, [](uint8_t b) { return b == 0; }) &&
            a.bytes[15] == 1);
  });
  EXPECT_TRUE(loopback);
  for (const auto& a : *found) EXPECT_EQ(a.port, 8123);

  auto numeric = lookups.lookup("203.0.113.7", 80, Clock::now() + 5s, {});
  ASSERT_TRUE(numeric);
  ASSERT_EQ(numeric->size(), 1u);
  EXPECT_EQ((std::array<uint8_t, 4>{numeric->front().bytes[0], numeric->front().bytes[1],
                                    numeric->front().bytes[2], numeric->front().bytes[3]}),
            (std::array<uint8_t, 4>{203, 0, 113, 7}));
  EXPECT_EQ(net::system_lookup("203.0.113.7", 80), numeric);
}

TEST(NameLookup, EndsAtOnceOnAStopOrAPassedDeadlineAndRefusesACutName) {
  net::NameLookup lookups;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(lookups.lookup("localhost", 80, Clock::now() + 5s, stop.get_token()),
            std::unexpected(net::LookupFailure::cancelled));
  EXPECT_EQ(lookups.lookup("localhost", 80, Clock::now(), {}),
            std::unexpected(net::LookupFailure::timed_out));
  EXPECT_EQ(
      lookups.lookup(std::string_view("localhost\0.example.com", 23), 80, Clock::now() + 5s, {}),
      std::unexpected(net::LookupFailure::not_found));
  EXPECT_EQ(lookups.lookup("", 80, Clock::now() + 5s, {}),
            std::unexpected(net::LookupFailure::not_found));
}

// A resolver that holds the lookups of "held.example" until the test lets them go, and answers
// every other name at once; each answer carries the port it was asked for.
class HeldResolver {
 public:
  net::LookupAnswer operator()(const std::string& host, uint16_t port) {
    std::unique_lock lock(mu_);
    if (host == "held.example") {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      --held_;
      ++late_;
      changed_.notify_all();
    }
    return std::vector<net::LookupAddress>{net::LookupAddress{false, {192, 0, 2, 1}, port}};
  }
  void wait_held(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return held_ == n; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  int late() {
    std::lock_guard lock(mu_);
    return late_;
  }
  void wait_late(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return late_ == n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int held_ = 0;
  int late_ = 0;
  bool released_ = false;
};

TEST(NameLookup, ACallerThatGivesUpLeavesAtOnceAndItsLateAnswerReachesNobody) {
  HeldResolver resolver;
  net::NameLookup lookups(
      [&resolver](const std::string& host, uint16_t port) { return resolver(host, port); });

  std::stop_source cancel;
  auto stopped = std::async(std::launch::async, [&] {
    return lookups.lookup("held.example", 1, Clock::now() + 60s, cancel.get_token());
  });
  resolver.wait_held(1);
  cancel.request_stop();
  EXPECT_EQ(stopped.get(), std::unexpected(net::LookupFailure::cancelled));

  // The deadline ends a wait for a resolver that is still busy with the name.
  EXPECT_EQ(lookups.lookup("held.example", 2, Clock::now() + 50ms, {}),
            std::unexpected(net::LookupFailure::timed_out));
  resolver.wait_held(2);

  // Lookups behind the held ones are answered meanwhile, each with its own answer.
  auto other = lookups.lookup("other.example", 3, Clock::now() + 10s, {});
  ASSERT_TRUE(other);
  ASSERT_EQ(other->size(), 1u);
  EXPECT_EQ(other->front().port, 3);

  resolver.release();
  resolver.wait_late(2);
  auto after = lookups.lookup("held.example", 4, Clock::now() + 10s, {});
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->front().port, 4);
}

TEST(NameLookup, GoingAwayWaitsForTheLookupsStillRunning) {
  HeldResolver resolver;
  auto lookups = std::make_unique<net::NameLookup>(
      [&resolver](const std::string& host, uint16_t port) { return resolver(host, port); });
  EXPECT_EQ(lookups->lookup("held.example", 1, Clock::now() + 50ms, {}),
            std::unexpected(net::LookupFailure::timed_out));
  resolver.wait_held(1);
  std::jthread releaser([&] { resolver.release(); });
  lookups.reset();
  // Its thread ran the lookup to its end before it was joined.
  EXPECT_EQ(resolver.late(), 1);
}

}  // namespace
