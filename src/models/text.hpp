#pragma once
// Unicode helpers over UTF-8 text. Limits that "count characters" count Unicode scalar values;
// white space is Unicode White_Space; case mapping is ICU's full mapping.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

bool is_white_space(char32_t c);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);
// Only A to Z become a to z.
std::string to_lower_ascii(std::string_view s);

// Decodes one scalar value at `i`, advancing `i`; an invalid sequence yields U+FFFD and one byte.
char32_t next_char(std::string_view s, size_t& i);
// Encodes one scalar value and appends it.
void append_utf8(std::string& out, char32_t c);

}  // namespace models::text
