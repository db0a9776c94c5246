#include "receipt/dates.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/local_zone.hpp"

namespace {

using testing_support::LocalZone;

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

// The remembered day is the day day_of gives for every time, walked forward, back and in jumps
// across midnights and the days the clocks change: at 02:00, at midnight (the day then starts an
// hour late, or the date runs back an hour at its end), by 45 minutes, and with leap seconds.
TEST(Dates, RememberedDaysAreTheConvertedDays) {
  struct Case {
    const char* zone;
    uint64_t from;  // ms; the walk covers the four days after
  };
  const Case cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 1'772'928'000'000ull},      // 2026-03-08, spring forward
      {"EST5EDT,M3.2.0,M11.1.0", 1'793'491'200'000ull},      // 2026-11-01, fall back
      {"AAA3BBB,M3.2.0/0,M11.1.0/0", 1'772'928'000'000ull},  // the change at midnight
      {"AAA3BBB,M3.2.0/0,M11.1.0/0", 1'793'491'200'000ull},
      {"CCC-5:45DDD,M4.1.0/1:30,M10.1.0/2:15", 1'775'000'000'000ull},
      {"XYZ-14", 1'777'588'200'000ull},
      {"UTC0", 0},                          // from the first ms there is
      {"right/UTC", 1'483'142'400'000ull},  // 2016-12-31, a leap second at its end
  };
  for (const Case& c : cases) {
    LocalZone zone(c.zone);
    receipt::LocalDays days;
    constexpr uint64_t kSpan = 4 * 86'400'000ull;
    // Forward in steps of a little under seven minutes, then back, then in jumps.
    for (uint64_t t = c.from; t < c.from + kSpan; t += 409'999)
      ASSERT_EQ(days.day(t), receipt::day_of(t)) << c.zone << " " << t;
    for (uint64_t t = c.from + kSpan; t >= c.from + 386'001; t -= 386'001)
      ASSERT_EQ(days.day(t), receipt::day_of(t)) << c.zone << " " << t;
    uint64_t t = c.from;
    for (int i = 0; i < 2'000; ++i) {
      t = c.from + (t * 6'364'136'223'846'793'005ull + 1'442'695'040'888'963'407ull) % kSpan;
      ASSERT_EQ(days.day(t), receipt::day_of(t)) << c.zone << " " << t;
    }
    // The last ms of each hour and the first of the next, where a day may begin or end.
    for (uint64_t h = c.from / 3'600'000 * 3'600'000; h < c.from + kSpan; h += 3'600'000) {
      if (h == 0) continue;
      ASSERT_EQ(days.day(h - 1), receipt::day_of(h - 1)) << c.zone << " " << h - 1;
      ASSERT_EQ(days.day(h), receipt::day_of(h)) << c.zone << " " << h;
    }
  }
}

// A change of zone is seen by the next call, whatever the day remembered.
TEST(Dates, RememberedDaysFollowAChangeOfZone) {
  // 2026-04-30T22:30:00Z: April 30th in UTC, May 1st two hours ahead, back again in UTC.
  const uint64_t ms = 1'777'588'200'000ull;
  receipt::LocalDays days;
  {
    LocalZone utc("UTC0");
    EXPECT_EQ(days.day(ms), "2026-04-30");
  }
  {
    LocalZone ahead("XYZ-2");
    EXPECT_EQ(days.day(ms), "2026-05-01");
  }
  LocalZone utc("UTC0");
  EXPECT_EQ(days.day(ms), "2026-04-30");
}

// The zone is taken anew whatever changes TZ in the environment: set when it was not, set
// again, set among other changes of the environment that move the entries around, written over
// where it is, and removed.
TEST(Dates, RememberedDaysFollowEveryChangeOfTheEnvironmentsZone) {
  // 2026-04-30T22:30:00Z: April 30th in UTC, May 1st two hours ahead.
  const uint64_t ms = 1'777'588'200'000ull;
  constexpr const char* kUtc = "2026-04-30";
  constexpr const char* kAhead = "2026-05-01";
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  // An entry of our own, changed where it is once the environment holds it.
  static char own[16] = "TZ=UTC0";
  struct Step {
    const char* name;
    void (*change)();
    const char* day;  // as day_of gives it after the change
  };
  const Step steps[] = {
      {"unset", [] { ::unsetenv("TZ"); }, nullptr},
      {"set", [] { ::setenv("TZ", "XYZ-2", 1); }, kAhead},
      {"set again", [] { ::setenv("TZ", "UTC0", 1); }, kUtc},
      {"set with a variable added before it changes",
       [] {
         ::setenv("OSTREL_TEST_ZONE_A", "1", 1);
         ::setenv("TZ", "XYZ-2", 1);
       },
       kAhead},
      {"set back after the variable before it went",
       [] {
         ::unsetenv("OSTREL_TEST_ZONE_A");
         ::setenv("TZ", "UTC0", 1);
       },
       kUtc},
      {"another variable removed and the zone set",
       [] {
         ::setenv("OSTREL_TEST_ZONE_B", "1", 1);
         ::unsetenv("TZ");
         ::unsetenv("OSTREL_TEST_ZONE_B");
         ::setenv("TZ", "XYZ-2", 1);
       },
       kAhead},
      {"put as an entry of our own", [] { ::putenv(own); }, kUtc},
      {"that entry written over in place", [] { std::memcpy(own, "TZ=XYZ-2", 9); }, kAhead},
      {"removed", [] { ::unsetenv("TZ"); }, nullptr},
  };
  receipt::LocalDays days;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    ::tzset();
    const std::string expected = receipt::day_of(ms);
    if (step.day != nullptr) {
      EXPECT_EQ(expected, step.day);
    }
    EXPECT_EQ(days.day(ms), expected);
    EXPECT_EQ(days.day(ms + 1), expected);  // from the day remembered
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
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
