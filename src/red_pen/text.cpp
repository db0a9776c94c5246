#include "red_pen/text.hpp"

#include "models/text.hpp"

namespace red_pen {

namespace text = models::text;

std::pair<std::string, bool> cut(std::string_view s, size_t n) {
  std::string_view head = text::first_chars(s, n);
  return {std::string(head), head.size() < s.size()};
}

std::string shorten(std::string_view s, size_t n) {
  if (text::char_count(s) <= n) return std::string(s);
  std::string out(text::trim_end(text::first_chars(s, n)));
  out += "\u2026";
  return out;
}

}  // namespace red_pen
