#pragma once
// Fills each "{}" of a pattern with the next value, in order: the texts of the one-way module are
// written as patterns so that their words stay in one piece.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace oneway {

namespace fill_detail {

inline std::string text_of(std::string_view s) {
  return std::string(s);
}
inline std::string text_of(const std::string& s) {
  return s;
}
inline std::string text_of(const char* s) {
  return std::string(s);
}
template <std::integral N>
std::string text_of(N n) {
  return std::to_string(n);
}

inline void fill_into(std::string& out, std::string_view pattern) {
  out += pattern;
}

template <class First, class... Rest>
void fill_into(std::string& out, std::string_view pattern, const First& first,
               const Rest&... rest) {
  const size_t at = pattern.find("{}");
  if (at == std::string_view::npos) {
    out += pattern;
    return;
  }
  out += pattern.substr(0, at);
  out += text_of(first);
  fill_into(out, pattern.substr(at + 2), rest...);
}

}  // namespace fill_detail

template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
  std::string out;
  fill_detail::fill_into(out, pattern, args...);
  return out;
}

}  // namespace oneway
