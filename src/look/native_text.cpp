/*
 * Cuts a system text at a character boundary and, only if something was cut, removes a trailing
 * number, so that a split amount does not pass for a smaller one.
 */
#include "look/native_text.hpp"

#include "models/text.hpp"

namespace look::native {

std::string drop_cut_number(std::string_view text) {
  size_t start = text.size();
  bool has_digit = false;
  // Walk backwards character by character: find each character's start first.
  while (start > 0) {
    size_t begin = start - 1;
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    size_t at = begin;
    const char32_t c = models::text::next_char(text, at);
    const bool digit = c >= U'0' && c <= U'9';
    if (!(digit || c == U'-' || c == U'.' || c == U'/' || c == 0x2013 ||
          models::text::is_white_space(c)))
      break;
    has_digit = has_digit || digit;
    start = begin;
  }
  // "Total 12" becomes "Total", as the run includes the blank before the digits; without a digit
  // even trailing blanks stay.
  if (!has_digit) return std::string(text);
  return std::string(text.substr(0, start));
}

std::optional<std::string> text_of(const std::string* text) {
  if (!text) return std::nullopt;
  size_t units = 0;
  size_t i = 0;
  while (i < text->size()) {
    size_t next = i;
    const char32_t c = models::text::next_char(*text, next);
    const size_t n = models::text::utf16_length(c);
    // A character is taken whole or not at all: with 7,999 units used, one of two units ends the
    // text there.
    if (units + n > kMaxTextUnits) break;
    units += n;
    i = next;
  }
  if (i >= text->size()) return *text;
  return drop_cut_number(std::string_view(*text).substr(0, i));
}

}  // namespace look::native
