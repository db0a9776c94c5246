/*
 * Checks the request records read from JSON and the local date made from a millisecond timestamp.
 * The records are parsed from literal texts, as objects or as arrays by position; the date is
 * checked under time zones set for one block each.
 */
#include "app/root_records.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/local_date.hpp"

namespace {

// Takes valid JSON only, so that a failed result means the record refused it.
template <class Record>
models::json::Read<Record> read(std::string_view text) {
  auto value = models::json::parse(text);
  EXPECT_TRUE(value) << text;
  return Record::from_json(*value, "");
}

TEST(RootRecords, EmptyRequest) {
  EXPECT_TRUE(read<app::EmptyRequest>("{}"));
  EXPECT_TRUE(read<app::EmptyRequest>("[]"));
  EXPECT_FALSE(read<app::EmptyRequest>(R"({"a":1})"));
  EXPECT_FALSE(read<app::EmptyRequest>("[1]"));
  EXPECT_FALSE(read<app::EmptyRequest>("null"));
}

TEST(RootRecords, RememberScreenAndAppendMemory) {
  auto screen = read<app::RememberScreen>(R"({"dataUrl":"data:x","question":null})");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->question, std::nullopt);
  EXPECT_EQ(read<app::RememberScreen>(R"(["d","why?"])")->question, "why?");
  EXPECT_FALSE(read<app::RememberScreen>(R"({"question":"q"})"));

  auto memory = read<app::AppendMemory>(R"({"role":"assistant","text":"hi"})");
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->role, models::Role::Assistant);
  EXPECT_FALSE(read<app::AppendMemory>(R"({"role":"User","text":"hi"})"));
  EXPECT_FALSE(read<app::AppendMemory>(R"({"role":"user"})"));
  EXPECT_TRUE(read<app::WorkFolderRequest>(R"(["/w"])"));
}

// Sets the zone for the whole process while it lives, and puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // Copied, because the setenv below may invalidate the pointer.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was unset, which the destructor restores by unsetting it.
  std::optional<std::string> old_;
};

TEST(LocalDate, FollowsTheTimeZone) {
  {
    TimeZone utc("UTC");
    EXPECT_EQ(app::local_date(0), "1970-01-01");
    // Exactly midnight UTC, 20,517 days after the epoch.
    EXPECT_EQ(app::local_date(1'772'668'800'000), "2026-03-05");
    EXPECT_EQ(app::local_date(999), "1970-01-01");
  }
  {
    TimeZone east("Europe/Berlin");
    EXPECT_EQ(app::local_date(0), "1970-01-01");
  }
  {
    TimeZone west("America/New_York");
    // Five hours behind UTC, still the evening before.
    EXPECT_EQ(app::local_date(0), "1969-12-31");
  }
}

}  // namespace
