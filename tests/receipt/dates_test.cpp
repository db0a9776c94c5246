#include "receipt/dates.hpp"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

namespace {

// Runs a block under a fixed time zone and puts the old one back.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Dates, DayAndMonthFollowTheLocalCalendar) {
  LocalZone zone("XYZ-2");  // two hours ahead of UTC, no daylight saving
  // 2026-04-30T22:30:00Z is 00:30 on May 1st locally.
  const uint64_t ms = 1'777'588'200'000ull;
  EXPECT_EQ(receipt::day_of(ms), "2026-05-01");
  EXPECT_EQ(receipt::month_of(ms), "2026-05");
  {
    LocalZone utc("UTC0");
    EXPECT_EQ(receipt::day_of(ms), "2026-04-30");
  }
  EXPECT_EQ(receipt::day_of(0), "1970-01-01");
}

TEST(Dates, NextMonth) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-04", "2026-05-01"}, {"2026-12", "2027-01-01"}, {"2026-11", "2026-12-01"},
      {"abcdefg", "1970-02-01"}, {"2026-13", "2027-01-01"}, {"+999-+3", "0999-04-01"},
      {"", "1970-02-01"},        {"2026-00", "2026-01-01"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(receipt::next_month(in), out) << in;
}

TEST(Dates, LongDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-03-01", "March 1"},    {"2026-06-01", "June 1"}, {"2026-12-31", "December 31"},
      {"2026-13-01", "2026-13-01"}, {"2026", "2026"},         {"2026-03-00", "2026-03-00"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(receipt::long_date(in), out) << in;
}

TEST(Dates, ValidDayAndMonth) {
  for (const char* day : {"2024-02-29", "2000-02-29", "2026-01-31", "0000-12-31"})
    EXPECT_TRUE(receipt::valid_day(day)) << day;
  for (const char* day : {"2023-02-29", "1900-02-29", "2026-04-31", "2026-4-01", "2026-02-30",
                          "2026-00-10", "2026-01-00", " 2026-01-01", "2026/01/01", "2026-01-011"})
    EXPECT_FALSE(receipt::valid_day(day)) << day;
  for (const char* month : {"2026-01", "2026-12", "0001-09"})
    EXPECT_TRUE(receipt::valid_month(month)) << month;
  for (const char* month : {"2026-1", "2026-13", "26-01-01", "2026-00", "2026-01 "})
    EXPECT_FALSE(receipt::valid_month(month)) << month;
}

}  // namespace
