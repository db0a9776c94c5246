// Name lookups that a caller can give up on: an answer of the system's own host table (no query
// leaves the machine), and the stop and the deadline that end the wait.

#include "net/name_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

TEST(NameLookup, AnswersFromTheHostTableWithThePort) {
  auto found = net::lookup("localhost", 8123, Clock::now() + std::chrono::seconds(5), {});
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

  auto numeric = net::lookup("203.0.113.7", 80, Clock::now() + std::chrono::seconds(5), {});
  ASSERT_TRUE(numeric);
  ASSERT_EQ(numeric->size(), 1u);
  EXPECT_EQ((std::array<uint8_t, 4>{numeric->front().bytes[0], numeric->front().bytes[1],
                                    numeric->front().bytes[2], numeric->front().bytes[3]}),
            (std::array<uint8_t, 4>{203, 0, 113, 7}));
}

TEST(NameLookup, EndsAtOnceOnAStopOrAPassedDeadlineAndRefusesACutName) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(net::lookup("localhost", 80, Clock::now() + std::chrono::seconds(5), stop.get_token()),
            std::unexpected(net::LookupFailure::cancelled));
  EXPECT_EQ(net::lookup("localhost", 80, Clock::now(), {}),
            std::unexpected(net::LookupFailure::timed_out));
  EXPECT_EQ(net::lookup(std::string_view("localhost\0.example.com", 23), 80,
                        Clock::now() + std::chrono::seconds(5), {}),
            std::unexpected(net::LookupFailure::not_found));
  EXPECT_EQ(net::lookup("", 80, Clock::now() + std::chrono::seconds(5), {}),
            std::unexpected(net::LookupFailure::not_found));
}

}  // namespace
