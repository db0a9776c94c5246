/*
 * Breaks a moment down into local time and formats its calendar day.
 */
#include "app/local_date.hpp"

#include <ctime>

#include <cstdio>

namespace app {

std::optional<std::string> local_date(int64_t ms) {
  // Whole seconds, the remainder dropped (toward zero).
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return std::nullopt;
  char text[32];
  // tm counts years from 1900 and months from 0: 125 and 0 give "2025-01".
  long long year = static_cast<long long>(local.tm_year) + 1900;
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", year, local.tm_mon + 1, local.tm_mday);
  return std::string(text);
}

}  // namespace app
