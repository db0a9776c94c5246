#include "red_pen/text.hpp"

#include "models/text.hpp"
#include "records/shared_readers.hpp"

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

std::string one_line(std::string_view raw) {
  const std::string blanked = models::blank_controls(raw);
  std::string out;
  bool pending = false;
  size_t i = 0;
  while (i < blanked.size()) {
    char32_t c = text::next_char(blanked, i);
    if (text::is_white_space(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    text::append_utf8(out, c);
  }
  return out;
}

}  // namespace red_pen
