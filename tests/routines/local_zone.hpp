#pragma once
// The process's local time zone set to a fixed TZ rule for the length of a scope.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace routines_test {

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

}  // namespace routines_test
