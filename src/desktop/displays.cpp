/*
 * Reads the active displays from the platform and turns them into one fixed, numbered order.
 * displays() gathers bounds and the main flag, then leaves order and numbers to sort_and_number.
 * layout_unchanged reads the displays afresh on each call, while describe_displays prints the list
 * it is given, in that list's order. Nothing is kept between calls.
 */
#include "desktop/displays.hpp"

#include <algorithm>
#include <charconv>
#include <compare>

#include "platform/platform.hpp"

namespace desktop {

namespace platform {

std::vector<Display> sort_and_number(std::vector<Display> list) {
  std::stable_sort(list.begin(), list.end(), [](const Display& a, const Display& b) {
    if (a.main != b.main) return a.main;
    // strong_order ranks every double, NaN included, so the comparison stays a valid ordering for
    // the sort where a plain < would not.
    if (auto c = std::strong_order(a.x, b.x); c != 0) return c < 0;
    return std::strong_order(a.y, b.y) < 0;
  });
  for (size_t i = 0; i < list.size(); ++i) list[i].index = static_cast<uint32_t>(i + 1);
  return list;
}

std::vector<Display> displays() {
  auto os = ::platform::current();
  ::platform::Windows& windows = os->windows();
  auto ids = windows.active_displays(16);
  if (!ids || ids->empty()) return {};
  uint32_t main = windows.main_display();
  std::vector<Display> list;
  for (size_t i = 0; i < ids->size() && i < 16; ++i) {
    ::platform::Rect b = windows.display_bounds((*ids)[i]);
    list.push_back(Display{b.x, b.y, b.width, b.height, 0, (*ids)[i] == main});
  }
  return sort_and_number(std::move(list));
}

bool layout_unchanged(const Geometry& g) {
  for (const Display& d : displays())
    if (d.x == g.x && d.y == g.y && d.width == g.width && d.height == g.height) return true;
  return false;
}

}  // namespace platform

std::string format_number(double value) {
  if (value == 0) value = 0;  // no "-0"
  // Fixed form can be long: the largest double has 309 digits, and the tiniest need over 300 zeros
  // after the point.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string describe_displays(const std::vector<platform::Display>& list) {
  std::string out;
  for (const platform::Display& d : list) {
    if (!out.empty()) out += "; ";
    out += std::to_string(d.index);
    if (d.main) out += " (main)";
    out += ": " + format_number(d.width) + "x" + format_number(d.height) + " points at " +
           format_number(d.x) + "," + format_number(d.y);
  }
  return out;
}

}  // namespace desktop
