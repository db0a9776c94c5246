/*
 * Holds the text rules that the debrief's checks and clean-up share. The string functions walk
 * their input one Unicode character at a time and return new strings; collapse() does the work for
 * both one_line() and key(), which differ in what counts as a space. date() and start() accept
 * fixed layouts only and give none for anything else.
 */
#include "debrief/text.hpp"

#include <vector>

#include "models/text.hpp"

namespace debrief {

namespace text = models::text;

namespace {

// White-space runs made one space, none at either end; `blank` decides what else counts as a
// space.
template <class Blank>
std::string collapse(std::string_view s, Blank blank) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (size_t i = 0; i < s.size();) {
    const size_t begin = i;
    const char32_t c = text::next_char(s, i);
    if (text::is_white_space(c) || blank(c)) {
      // A space is only noted here and written before the next visible character, so none appears
      // at either end: "  a   b " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.append(s.substr(begin, i - begin));
  }
  return out;
}

// Empty text passes, so callers must fix the length themselves.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only; callers pass at most four, so the sum cannot overflow.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// The month must already be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28
// in 2100.
int month_days(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string one_line(std::string_view s) {
  return collapse(s, [](char32_t c) { return text::is_control(c); });
}

std::string key(std::string_view s) {
  return collapse(text::to_lower(s), [](char32_t) { return false; });
}

// The ellipsis comes on top of `n`: clip("abc def", 4) cuts to "abc ", trims it and returns
// "abc…".
std::string clip(std::string_view s, size_t n) {
  if (text::char_count(s) <= n) return std::string(s);
  std::string out(text::trim_end(text::first_chars(s, n)));
  out += "\u2026";
  return out;
}

std::string paragraphs(std::string_view s, size_t limit) {
  std::string mapped;
  mapped.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t begin = i;
    char32_t c = text::next_char(s, i);
    if (c == U'\r' && i < s.size() && s[i] == '\n') {
      ++i;
      c = U'\n';
    }
    if (c == U'\n') {
      mapped.push_back('\n');
    } else if (c == U'\t' || c == U'\r') {
      mapped.push_back(' ');
    } else if (!text::is_control(c)) {
      mapped.append(s.substr(begin, i - begin));
    }
  }
  std::string out;
  bool gap = false;
  size_t from = 0;
  // The comparison includes the end so that text after the last newline is handled as a line too.
  while (from <= mapped.size()) {
    size_t end = mapped.find('\n', from);
    if (end == std::string::npos) end = mapped.size();
    const std::string_view line = text::trim_end(std::string_view(mapped).substr(from, end - from));
    if (text::is_blank(line)) {
      // A run of blank lines adds one newline and the next text line adds another: "a\n\n\nb"
      // becomes "a\n\nb".
      if (!out.empty() && !gap) {
        out.push_back('\n');
        gap = true;
      }
    } else {
      if (!out.empty()) out.push_back('\n');
      out.append(line);
      gap = false;
    }
    from = end + 1;
  }
  return clip(text::trim(out), limit);
}

std::optional<Date> date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  Date out{number(y), number(m), number(d)};
  if (out.year < 2000 || out.year > 2100 || out.month < 1 || out.month > 12) return std::nullopt;
  if (out.day < 1 || out.day > month_days(out.year, out.month)) return std::nullopt;
  return out;
}

// "2025-03-04T09:30:15" gives "2025-03-04T09:30", while a zone suffix, as in "2025-03-04T09:30Z",
// is refused.
std::optional<std::string> start(std::string_view s) {
  s = text::trim(s);
  const size_t t = s.find('T');
  if (t == std::string_view::npos || !date(s.substr(0, t))) return std::nullopt;
  std::string_view rest = s.substr(t + 1);
  if (rest.size() < 5 || rest[2] != ':') return std::nullopt;
  const std::string_view hh = rest.substr(0, 2), mm = rest.substr(3, 2);
  if (!digits(hh) || !digits(mm) || number(hh) > 23 || number(mm) > 59) return std::nullopt;
  rest.remove_prefix(5);
  if (!rest.empty() && (rest.size() != 3 || rest[0] != ':' || !digits(rest.substr(1))))
    return std::nullopt;
  return std::string(s.substr(0, t)) + "T" + std::string(hh) + ":" + std::string(mm);
}

}  // namespace debrief
