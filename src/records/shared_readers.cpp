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

}  // namespace models
