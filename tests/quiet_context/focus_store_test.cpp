// The Do Not Disturb store's rules, from JSON values and from files under a home folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "quiet_context/quiet_context.hpp"
#include "support/temp_dir.hpp"

namespace {

using models::json::Sorted;
using quiet_context::focus_from_database;
using quiet_context::focus_from_files;

constexpr int kSunday = 0, kMonday = 1, kFriday = 5, kSaturday = 6;

int at(int hour, int minute) {
  return hour * 60 + minute;
}

Sorted modes_with(const Sorted& trigger) {
  return Sorted::parse(R"({"data": [{"modeConfigurations": {"m1": {"triggers": {"triggers": [)" +
                       trigger.dump() + "]}}}}]}");
}

Sorted schedule(const std::string& members) {
  return Sorted::parse(R"({"class": "DNDModeConfigurationScheduleTrigger")" +
                       (members.empty() ? "" : ", " + members) + "}");
}

const std::string kNightOnFriday =
    R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 22, "minute": 0},
        "endTime": {"hour": 7, "minute": 0}, "weekdays": [6]}])";
const std::string kEnabled = R"("enabledSetting": 2, )";
const std::string kNineToFive =
    R"("timePeriodStartTimeHour": 9, "timePeriodStartTimeMinute": 0,
       "timePeriodEndTimeHour": 17, "timePeriodEndTimeMinute": 0)";

TEST(FocusStore, Assertions) {
  auto assertions = [](const char* text) { return Sorted::parse(text); };
  EXPECT_EQ(focus_from_database(assertions(R"({"data": [{"storeAssertionRecords": [{"x": 1}]}]})"),
                                modes_with(schedule("\"enabledSetting\": 1")), 0, 0),
            true);
  EXPECT_EQ(focus_from_database(assertions(R"({"data": [{"storeAssertionRecords": []}, {}]})"),
                                std::nullopt, 0, 0),
            false);
  EXPECT_EQ(focus_from_database(assertions(R"([])"), std::nullopt, 0, 0), false);
  EXPECT_EQ(focus_from_database(std::nullopt, std::nullopt, 0, 0), std::nullopt);
  EXPECT_EQ(focus_from_database(std::nullopt, Sorted::parse("[]"), 0, 0), false);
  EXPECT_EQ(focus_from_database(std::nullopt, Sorted::parse(R"({"data": {}})"), 0, 0), false);
}

TEST(FocusStore, Schedules) {
  struct Case {
    const char* name;
    std::string members;
    int minute;
    int weekday;
    bool active;
  } cases[] = {
      {"over midnight, on the listed evening", kNightOnFriday, at(23, 0), kFriday, true},
      {"over midnight, the morning after", kNightOnFriday, at(6, 59), kSaturday, true},
      {"over midnight, the end minute", kNightOnFriday, at(7, 0), kSaturday, false},
      {"over midnight, an evening not listed", kNightOnFriday, at(23, 0), kSaturday, false},
      {"over midnight, before the start", kNightOnFriday, at(21, 59), kFriday, false},
      {"daytime window", kEnabled + kNineToFive, at(10, 0), kMonday, true},
      {"daytime window, its start", kEnabled + kNineToFive, at(9, 0), kSunday, true},
      {"daytime window, its end", kEnabled + kNineToFive, at(17, 0), kMonday, false},
      {"no setting, only the top-level window", kNineToFive, at(10, 0), kMonday, false},
      {"enabled as true", "\"enabledSetting\": true, " + kNineToFive, at(10, 0), kMonday, true},
      {"enabled as 2", "\"enabledSetting\": 2, " + kNineToFive, at(10, 0), kMonday, true},
      {"enabledSetting 1 is never active", "\"enabledSetting\": 1, " + kNineToFive, at(10, 0),
       kMonday, false},
      {"enabledSetting as text", "\"enabledSetting\": \"2\", " + kNineToFive, at(10, 0), kMonday,
       false},
      {"enabledSetting false", "\"enabledSetting\": false, " + kNineToFive, at(10, 0), kMonday,
       false},
      {"no setting and no periods", "\"enabledSetting\": null, " + kNineToFive, at(10, 0), kMonday,
       false},
      {"no setting but periods",
       R"("timePeriods": [{"startTime": {"hour": 9}, "endTime": {"hour": 17}}])", at(10, 0),
       kMonday, true},
      {"start equals end",
       R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 9}, "endTime": {"hour": 9}}])",
       at(9, 0), kMonday, false},
      {"over midnight without weekdays",
       R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 22}, "endTime": {"hour": 7}}])",
       at(3, 0), kMonday, true},
      {"a minute that is no integer counts as 0",
       R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 9, "minute": "30"}, "endTime": {"hour": 10}}])",
       at(9, 5), kMonday, true},
      {"an hour that is no integer drops the window",
       R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 9.5}, "endTime": {"hour": 10}}])",
       at(9, 45), kMonday, false},
      {"weekday entries that are no integers are skipped",
       R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 9}, "endTime": {"hour": 10}, "weekdays": ["x", 2]}])",
       at(9, 30), kMonday, true},
      {"an empty weekday list matches no day",
       R"("enabledSetting": 2, "timePeriods": [{"startTime": {"hour": 9}, "endTime": {"hour": 10}, "weekdays": []}])",
       at(9, 30), kMonday, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        focus_from_database(std::nullopt, modes_with(schedule(c.members)), c.minute, c.weekday),
        c.active)
        << c.name;
  }
  Sorted other = Sorted::parse(R"({"class": "DNDModeConfigurationSmartTrigger", "enabledSetting": 2,
      "timePeriodStartTimeHour": 0, "timePeriodEndTimeHour": 23})");
  EXPECT_EQ(focus_from_database(std::nullopt, modes_with(other), at(10, 0), kMonday), false);
}

class FocusFiles : public ::testing::Test {
 protected:
  testing_support::TempDir home;
  std::filesystem::path db() const { return home.path() / "Library" / "DoNotDisturb" / "DB"; }
  void SetUp() override { std::filesystem::create_directories(db()); }
};

TEST_F(FocusFiles, ReadsBothFilesUnderHome) {
  EXPECT_EQ(focus_from_files(home.path(), at(10, 0), kMonday), std::nullopt);
  testing_support::write_file(db() / "ModeConfigurations.json",
                              modes_with(schedule(kEnabled + kNineToFive)).dump());
  EXPECT_EQ(focus_from_files(home.path(), at(10, 0), kMonday), true);
  EXPECT_EQ(focus_from_files(home.path(), at(18, 0), kMonday), false);
  testing_support::write_file(
      db() / "Assertions.json",
      R"({"data": [{"storeAssertionRecords": [{"assertionDetails": {}}]}]})");
  EXPECT_EQ(focus_from_files(home.path(), at(18, 0), kMonday), true);
}

TEST_F(FocusFiles, OnlyRegularReadableJsonFilesOfAtMost4MiBCount) {
  const std::string records = R"({"data": [{"storeAssertionRecords": [1]}]})";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::optional<bool> focus;
  } cases[] = {
      {"exactly 4 MiB",
       [&](auto& p) {
         testing_support::write_file(p, records + std::string(4194304 - records.size(), ' '));
       },
       true},
      {"one byte more",
       [&](auto& p) {
         testing_support::write_file(p, records + std::string(4194305 - records.size(), ' '));
       },
       std::nullopt},
      {"not JSON", [](auto& p) { testing_support::write_file(p, "{data"); }, std::nullopt},
      {"a NUL after the JSON",
       [&](auto& p) { testing_support::write_file(p, records + '\0' + "{data"); }, std::nullopt},
      {"a folder", [](auto& p) { std::filesystem::create_directory(p); }, std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = db() / "Assertions.json";
    std::filesystem::remove_all(file);
    c.make(file);
    EXPECT_EQ(focus_from_files(home.path(), 0, 0), c.focus) << c.name;
  }
}

}  // namespace
