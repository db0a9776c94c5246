#pragma once
// The front page reader of the scam check: the front window's app, title, web address, visible
// texts (pop-ups first) and the frames of the window, its address field and its web content,
// read over accessibility within fixed time, node and size budgets. Blocks.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "real_check/signals/signals.hpp"

namespace real_check::page {

struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Frame&) const = default;
};

// Finite, with width and height above 0.
bool usable(const Frame& f);

struct Reading {
  Frame window;
  std::optional<Frame> address_field;
  std::optional<Frame> web_content;
  std::string app;
  signals::Page page;
  bool truncated = false;
  // What the walk saw, for the second read after manual accessibility was switched on.
  size_t web_areas = 0;
  size_t web_texts = 0;
};

enum class RefusalReason { accessibility, no_window, never_show };

struct Refusal {
  RefusalReason reason = RefusalReason::no_window;
  std::string app;  // the listed app, for never_show
};

using Outcome = std::variant<Reading, Refusal>;

// The apps whose manual accessibility the reader switched on, for the life of the process: the
// attribute is set at most once per running app.
class Switched {
 public:
  // True when the pid was not in the set (it is now).
  bool claim(int32_t pid);

 private:
  std::mutex mu_;
  std::set<int32_t> pids_;
};

inline constexpr size_t kMaxTexts = 800;
inline constexpr size_t kMaxChars = 40'000;
inline constexpr size_t kTextChars = 400;
inline constexpr size_t kMaxNodes = 3'000;

class Collector {
 public:
  // False when full (nothing added); true otherwise, whether or not the text was added.
  bool push(std::string_view text, bool pop_up, bool heading);
  std::vector<signals::PageText> items;
  size_t characters = 0;
};

// White space runs made single spaces, trimmed, cut to 400 characters.
std::string tidy(std::string_view text);
bool never_show(std::string_view app, const std::vector<std::string>& names);
bool address_field(std::string_view label);

Outcome read(const std::vector<std::string>& never_show_names, Switched& switched);

}  // namespace real_check::page
