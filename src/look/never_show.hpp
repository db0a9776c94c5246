#pragma once
// The Never Show list: the apps whose windows are never read. The desktop app sets it as a whole;
// until then the built-in list of password managers holds. It lives in memory only, one per
// process, shared by handle with everything that reads the screen for a model.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"

namespace look {

inline constexpr size_t kMaxNeverShow = 100;
inline constexpr size_t kMaxNeverShowNameChars = 120;

inline constexpr std::string_view kTooManyNeverShow = "Never Show holds up to 100 apps.";
inline constexpr std::string_view kBadNeverShowName = "A Never Show app name is invalid.";

// The apps whose windows are never read until the user sets a list of their own.
const std::vector<std::string>& builtin_never_show();

// One Never Show name: trimmed, 1 to 120 characters, no control characters; else 400
// "A Never Show app name is invalid.".
models::Result<std::string> never_show_name(std::string_view name);

// Each name checked with `never_show_name`, in order; the first bad name refuses the whole list.
// The count is each caller's own check, with its own message.
models::Result<std::vector<std::string>> never_show_list(const std::vector<std::string>& names);

class NeverShow {
 public:
  // The user's list, or the built-in one when the user never set one.
  std::vector<std::string> list() const;
  // Replaces the list as a whole with the trimmed names; gives their number. More than 100 names
  // is 400 "Never Show holds up to 100 apps." (checked first); a bad name refuses the whole list
  // and nothing changes. An empty list hides no app.
  models::Result<size_t> set(const std::vector<std::string>& names);

 private:
  mutable std::mutex mu_;
  std::optional<std::vector<std::string>> names_;
};

}  // namespace look

namespace look::veil {

// Whether a window's app is the listed app: both trimmed and lower-cased, neither empty, and equal,
// or the app's name begins with the listed one followed by a blank ("Notes" covers "Notes Beta",
// not "Notesy").
bool app_matches(std::string_view app, std::string_view name);

}  // namespace look::veil
