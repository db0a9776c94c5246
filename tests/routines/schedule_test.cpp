// The routine schedule: its reader and writer, its limits, the next run in local time (fixed
// zones, across the days the clocks change) and its phrase.

#include "routines/store/schedule.hpp"

#include <gtest/gtest.h>

#include "support/local_zone.hpp"

namespace routines_test {
namespace {

namespace json = models::json;
using routines::Daily;
using routines::Interval;
using routines::Schedule;
using testing_support::LocalZone;

Schedule daily(std::string time, std::vector<uint8_t> weekdays = {}) {
  return Schedule{Daily{std::move(time), std::move(weekdays)}};
}
Schedule every(uint32_t minutes) {
  return Schedule{Interval{minutes}};
}

json::Read<Schedule> read(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return Schedule::from_json(*value, "schedule");
}

TEST(RoutineSchedule, ReadsAndRefusesItsJsonForm) {
  struct Case {
    const char* text;
    std::optional<Schedule> read;  // none: refused
    const char* names = "";        // what the refusal names
  };
  const Case cases[] = {
      {R"({"kind":"interval","minutes":30})", every(30)},
      {R"({"minutes":5,"kind":"interval"})", every(5)},  // kind anywhere, no limits applied
      {R"({"kind":"daily","time":"09:00","weekdays":[1,2,3,4,5]})",
       daily("09:00", {1, 2, 3, 4, 5})},
      {R"({"weekdays":[9],"time":"25:00","kind":"daily"})", daily("25:00", {9})},
      {R"({"kind":"daily","time":"+9:30"})", daily("+9:30")},
      {R"("interval")", std::nullopt},
      {R"(30)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"({"minutes":30})", std::nullopt, "missing field `kind`"},
      {R"({"kind":"Interval","minutes":30})", std::nullopt, "expected `interval` or `daily`"},
      {R"({"kind":"weekly"})", std::nullopt, "unknown variant"},
      {R"({"kind":"interval"})", std::nullopt, "missing field `minutes`"},
      {R"({"kind":"interval","minutes":-1})", std::nullopt},
      {R"({"kind":"interval","minutes":1.5})", std::nullopt},
      {R"({"kind":"interval","minutes":4294967296})", std::nullopt},
      {R"({"kind":"interval","minutes":"30"})", std::nullopt},
      {R"({"kind":"interval","minutes":null})", std::nullopt},
      {R"({"kind":"daily"})", std::nullopt, "missing field `time`"},
      {R"({"kind":"daily","time":900})", std::nullopt},
      {R"({"kind":"daily","time":"09:00","weekdays":null})", std::nullopt},
      {R"({"kind":"daily","time":"09:00","weekdays":[256]})", std::nullopt},
      {R"({"kind":"daily","time":"09:00","weekdays":"1"})", std::nullopt},
      {R"({"kind":"daily","time":"09:00","minutes":30})", std::nullopt, "`time` or `weekdays`"},
      {R"({"kind":"interval","minutes":30,"extra":1})", std::nullopt, "expected `minutes`"},
  };
  for (const Case& c : cases) {
    auto got = read(c.text);
    if (c.read) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, *c.read) << c.text;
      // What is read is written back in the same form and reads back equal.
      auto again = Schedule::from_json(got->to_json());
      ASSERT_TRUE(again) << c.text;
      EXPECT_EQ(*again, *got) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_NE(got.error().text().find(c.names), std::string::npos)
          << c.text << ": " << got.error().text();
    }
  }
  // A key given twice is refused by the reader of the text.
  EXPECT_FALSE(json::parse(R"({"kind":"interval","kind":"daily","minutes":30})"));
}

TEST(RoutineSchedule, WritesKindFirstAndAlwaysTheWeekdays) {
  EXPECT_EQ(json::dump(every(30).to_json()), R"({"kind":"interval","minutes":30})");
  EXPECT_EQ(json::dump(daily("09:00", {5, 1}).to_json()),
            R"({"kind":"daily","time":"09:00","weekdays":[5,1]})");
  EXPECT_EQ(json::dump(daily("09:00").to_json()),
            R"({"kind":"daily","time":"09:00","weekdays":[]})");
}

TEST(RoutineSchedule, ReadsTimesOfTwoBytesAroundAColon) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> read;
  };
  const Case cases[] = {
      {"09:00", std::pair{9, 0}},   {"17:30", std::pair{17, 30}}, {"00:00", std::pair{0, 0}},
      {"23:59", std::pair{23, 59}}, {"+9:30", std::pair{9, 30}},  {"09:+5", std::pair{9, 5}},
      {"-0:00", std::pair{0, 0}},   {"9:30", std::nullopt},       {"09:5", std::nullopt},
      {"24:00", std::nullopt},      {"12:60", std::nullopt},      {"0930", std::nullopt},
      {"09:30:00", std::nullopt},   {"-1:00", std::nullopt},      {"ab:cd", std::nullopt},
      {"", std::nullopt},           {"0:930", std::nullopt},      {"+-:00", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = routines::parse_time(c.text);
    if (c.read) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.read) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().status, 400);
      EXPECT_EQ(got.error().message, routines::kBadTime) << c.text;
    }
  }
}

TEST(RoutineSchedule, ValidatesTheFirstFailureOnly) {
  struct Case {
    Schedule schedule;
    std::string_view message;  // empty: passes
  };
  const Case cases[] = {
      {every(15), ""},
      {every(10'080), ""},
      {every(14), routines::kIntervalBounds},
      {every(10'081), routines::kIntervalBounds},
      {every(0), routines::kIntervalBounds},
      {daily("+9:30"), ""},
      {daily("-0:00"), ""},
      {daily("09:00", {6, 0, 3}), ""},
      {daily("9:30"), routines::kBadTime},
      {daily("24:00", {9}), routines::kBadTime},  // the time before the weekdays
      {daily("09:00", {1, 1}), routines::kBadWeekdays},
      {daily("09:00", {7}), routines::kBadWeekdays},
  };
  for (const Case& c : cases) {
    auto checked = c.schedule.validate();
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << json::dump(c.schedule.to_json());
    } else {
      ASSERT_FALSE(checked) << json::dump(c.schedule.to_json());
      EXPECT_EQ(checked.error().status, 400);
      EXPECT_EQ(checked.error().message, c.message);
    }
  }
  EXPECT_EQ(routines::kIntervalBounds, "Routines repeat between every 15 minutes and once a week.");
}

TEST(RoutineSchedule, DescribesInShortEnglish) {
  struct Case {
    Schedule schedule;
    const char* phrase;
  };
  const Case cases[] = {
      {every(1'440), "Every day"},
      {every(60), "Every hour"},
      {every(15), "Every 15 minutes"},
      {every(90), "Every 90 minutes"},
      {every(120), "Every 2 hours"},
      {every(1'500), "Every 25 hours"},
      {every(2'160), "Every 36 hours"},
      {every(2'880), "Every 2 days"},
      {every(10'080), "Every 7 days"},
      {daily("09:00"), "Every day at 09:00"},
      {daily("09:00", {6, 5, 4, 3, 2, 1, 0}), "Every day at 09:00"},
      {daily("17:30", {5, 4, 3, 2, 1}), "Every weekday at 17:30"},
      {daily("10:00", {6, 0}), "Every weekend day at 10:00"},
      {daily("09:00", {5, 1, 3}), "Mon, Wed, Fri at 09:00"},
      {daily("09:00", {3}), "Wed at 09:00"},
      {daily("09:00", {6, 0, 3}), "Sun, Wed, Sat at 09:00"},
      {daily("07:15", {1, 2, 3, 4, 5, 6}), "Mon, Tue, Wed, Thu, Fri, Sat at 07:15"},
      {daily("+9:30"), "Every day at +9:30"},
      {daily("09:00", {1, 1, 2, 3, 4, 5}), "Mon, Mon, Tue, Wed, Thu, Fri at 09:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.schedule.describe(), c.phrase);
  // Unchecked days outside the week still give a phrase.
  EXPECT_FALSE(daily("09:00", {9}).describe().empty());
}

TEST(RoutineSchedule, IntervalsRunExactlyTheirMinutesLater) {
  for (uint64_t t : {0ull, 1'772'614'799'999ull, 1'772'614'800'123ull})
    EXPECT_EQ(every(15).next_after(t), t + 900'000) << t;
  EXPECT_EQ(every(10'080).next_after(5), 5 + 604'800'000ull);
}

TEST(RoutineSchedule, DailyRunsComeNextInLocalTime) {
  struct Case {
    const char* zone;
    Schedule schedule;
    uint64_t asked;
    std::optional<uint64_t> next;
  };
  const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
  const Case cases[] = {
      // Wednesday 4 March 2026, UTC.
      {"UTC0", daily("09:00"), 1'772'614'799'999, 1'772'614'800'000},
      {"UTC0", daily("09:00"), 1'772'614'800'000, 1'772'701'200'000},
      {"UTC0", daily("09:00"), 1'772'614'800'999, 1'772'701'200'000},       // whole seconds
      {"UTC0", daily("09:00", {3}), 1'772'618'400'000, 1'773'219'600'000},  // a week later
      // Thursday 31 December 2026: Friday is the first of the next month and year.
      {"UTC0", daily("23:30", {5}), 1'798'718'400'000, 1'798'846'200'000},
      {"UTC0", daily("08:00"), 1'798'707'600'000, 1'798'790'400'000},
      // The day the clocks go forward, and the day they go back: 09:00 local either way.
      {kNewYork, daily("09:00"), 1'772'895'600'000, 1'772'974'800'000},
      {kNewYork, daily("09:00"), 1'793'455'200'000, 1'793'541'600'000},
      // After the second 01:30 of the day that has two, the next is the following day's.
      {kNewYork, daily("01:30"), 1'793'515'500'000, 1'793'601'000'000},
      // A zone 5:45 ahead.
      {"NPT-5:45", daily("09:00"), 1'772'561'700'000, 1'772'594'100'000},
      // Nothing to find: an unreadable time, or only days outside the week.
      {"UTC0", daily("25:00"), 1'772'614'800'000, std::nullopt},
      {"UTC0", daily("09:00", {7, 9}), 1'772'614'800'000, std::nullopt},
  };
  for (const Case& c : cases) {
    LocalZone zone(c.zone);
    EXPECT_EQ(c.schedule.next_after(c.asked), c.next)
        << c.zone << " " << json::dump(c.schedule.to_json()) << " at " << c.asked;
  }
}

// A time the clocks skip on a date is still run that date, as the conversion places it; no day
// is skipped because of it. Every result is on a whole second and after the instant asked.
TEST(RoutineSchedule, ATimeTheClocksSkipStillRunsThatDay) {
  struct Case {
    const char* zone;
    const char* time;
    uint64_t day_start;  // local midnight of the change
    uint64_t day_end;    // local midnight after it
  };
  const Case cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", "02:30", 1'772'946'000'000, 1'773'028'800'000},
  };
  for (const Case& c : cases) {
    LocalZone zone(c.zone);
    const auto next = daily(c.time).next_after(c.day_start);
    ASSERT_TRUE(next) << c.zone;
    EXPECT_GT(*next, c.day_start) << c.zone;
    EXPECT_LT(*next, c.day_end) << c.zone;
    EXPECT_EQ(*next % 1'000, 0u);
  }
  // Walking a week across both changes in a zone with daylight saving, each next run is later
  // than the instant asked and no more than a day and an hour away.
  LocalZone zone("EST5EDT,M3.2.0,M11.1.0");
  for (uint64_t from : {1'772'668'800'000ull, 1'793'145'600'000ull}) {
    for (uint64_t t = from; t < from + 7 * 86'400'000ull; t += 1'234'567) {
      const auto next = daily("02:30").next_after(t);
      ASSERT_TRUE(next) << t;
      EXPECT_GT(*next, t);
      EXPECT_LE(*next - t, 90'000'000ull) << t;
    }
  }
}

}  // namespace
}  // namespace routines_test
