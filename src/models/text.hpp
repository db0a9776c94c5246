#pragma once
// Unicode helpers over UTF-8 text. Limits that "count characters" count Unicode scalar values;
// white space is Unicode White_Space; case mapping is ICU's full mapping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace models::text {

bool is_valid_utf8(std::string_view s);

// Number of Unicode scalar values (for valid UTF-8; a stray byte counts as one).
size_t char_count(std::string_view s);

// The first `n` characters of `s`.
std::string_view first_chars(std::string_view s, size_t n);

// Unicode White_Space removed from both ends / from the start / from the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Nothing but Unicode White_Space (the empty text is blank).
bool is_blank(std::string_view s);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);
// The same, with the answer for ASCII at hand (the tab to the carriage return, and the blank):
// long texts are read character by character, and most of their characters are ASCII.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return is_unicode_white_space(c);
}

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);
// Only A to Z become a to z.
std::string to_lower_ascii(std::string_view s);

// The words of a text, by which pinned notes and parked work match what a person wrote against
// what the screen shows: the text split at every character that is neither a letter nor a number
// (ASCII letters and digits, Unicode Alphabetic, decimal digits, letter numbers and other
// numbers), empty pieces dropped, each piece fully lower-cased, in text order with repeats.
std::vector<std::string> collect_words(std::string_view s);

// Decodes one scalar value at `i`, advancing `i`; an invalid sequence yields U+FFFD and one byte.
char32_t next_char(std::string_view s, size_t& i);
// Encodes one scalar value and appends it.
void append_utf8(std::string& out, char32_t c);

// A character that words are made of, as `collect_words` splits.
bool is_word_char(char32_t c);
// Calls `use` with each word of `collect_words` as it stands in the text, before lower-casing,
// until `use` returns false: a comparison of words then makes no copies.
template <class Use>
void for_each_word(std::string_view s, Use&& use) {
  size_t word = 0, i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const auto b = static_cast<unsigned char>(s[i]);
    bool in;
    if (b < 0x80) {
      ++i;
      in = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    } else {
      in = is_word_char(next_char(s, i));
    }
    if (in) continue;
    if (start > word && !use(s.substr(word, start - word))) return;
    word = i;
  }
  if (s.size() > word) use(s.substr(word));
}

// ---- UTF-16, the unit in which the desktop's text services count.

// Code units of one scalar value: two (a surrogate pair) above U+FFFF.
constexpr size_t utf16_length(char32_t c) {
  return c >= 0x10000 ? 2 : 1;
}
constexpr bool is_high_surrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_surrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Encodes one scalar value and appends it.
void append_utf16(std::u16string& out, char32_t c);
// One scalar value as UTF-16.
std::u16string utf16_of(char32_t c);
// UTF-8 as UTF-16; invalid UTF-8 is read as `next_char` reads it (U+FFFD for a bad byte).
std::u16string to_utf16(std::string_view s);
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view s);
// UTF-16 as UTF-8; none when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::u16string_view s);

// ---- Control characters. The sets differ on purpose: each caller names the one it means.

// C0 only: U+0000 to U+001F (not DEL).
constexpr bool is_c0_control(char32_t c) {
  return c <= 0x1F;
}
// C0 and DEL (U+007F): the ASCII controls. Over single bytes of UTF-8 text this never matches a
// byte of a multi-byte character.
constexpr bool is_ascii_control(char32_t c) {
  return c <= 0x1F || c == 0x7F;
}
// C0, DEL and C1 (U+0080 to U+009F): every control character of Unicode (category Cc).
constexpr bool is_control(char32_t c) {
  return is_ascii_control(c) || (c >= 0x80 && c <= 0x9F);
}
// Every control character of Unicode except tab, line feed and carriage return, the three that
// plain text is made of.
constexpr bool is_control_except_tab_and_line_breaks(char32_t c) {
  return is_control(c) && c != U'\t' && c != U'\n' && c != U'\r';
}

// ---- Identifiers of ASCII letters, digits and a few marks.

// A to Z, a to z, 0 to 9, or one of the characters of `also`.
constexpr bool is_ascii_alnum(char c, std::string_view also = {}) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         also.find(c) != std::string_view::npos;
}
// From `min_size` to `max_size` bytes (both included), each `is_ascii_alnum(c, also)`.
bool is_ascii_identifier(std::string_view s, std::string_view also, size_t min_size,
                         size_t max_size);

}  // namespace models::text
