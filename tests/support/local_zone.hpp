#pragma once
// The process's local time zone set to a fixed TZ rule for the length of a scope, and times of
// local calendar days.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testing_support {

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
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Midday of a local calendar day, in milliseconds since the epoch: a time that falls on that day
// whatever the time zone.
inline uint64_t local_noon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return static_cast<uint64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace testing_support
