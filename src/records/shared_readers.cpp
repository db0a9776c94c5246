/*
 * Cleans text character by character, one_line() working on the output of blank_controls() so that
 * control characters count as white space.
 */
#include "records/shared_readers.hpp"

#include "models/text.hpp"

namespace models {

std::string blank_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t c = text::next_char(text, i);
    if (text::is_control(c)) {
      out += ' ';
    } else {
      // The original bytes, so that nothing but control characters ever changes.
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string one_line(std::string_view text) {
  const std::string blanked = blank_controls(text);
  std::string out;
  bool pending = false;
  size_t i = 0;
  while (i < blanked.size()) {
    char32_t c = text::next_char(blanked, i);
    if (text::is_white_space(c)) {
      // Stays false while nothing has been written, which drops leading blanks; a trailing run
      // sets it but no character follows to write it out.
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    text::append_utf8(out, c);
  }
  return out;
}

}  // namespace models
