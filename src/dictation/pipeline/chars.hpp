#pragma once
// Character questions and case changes the pipeline asks of UTF-8 text. Properties come from ICU;
// ASCII takes a fast path because dictated text is mostly ASCII and every stage asks per word.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dictation::pipeline::chars {

// Unicode Alphabetic property (ASCII letters included).
bool is_alpha(char32_t c);
// A number character (general category Nd, Nl or No; ASCII digits included).
bool is_numeric(char32_t c);
inline bool is_alnum(char32_t c) {
  return is_alpha(c) || is_numeric(c);
}
// Unicode Uppercase / Lowercase properties.
bool is_upper(char32_t c);
bool is_lower(char32_t c);
// Unicode White_Space.
bool is_space(char32_t c);
// Word characters of the tokenizer: alphabetic or numeric, the apostrophe and U+2019.
bool is_word_char(char32_t c);
// Decodes one character at `i` and advances `i` (see the shared text helpers).
char32_t next_char(std::string_view s, size_t& i);

std::optional<char32_t> first_char(std::string_view s);
std::optional<char32_t> last_char(std::string_view s);
// Byte offset where the last character of `s` starts (0 for the empty text).
size_t last_char_start(std::string_view s);

inline bool starts_with_alpha(std::string_view s) {
  auto c = first_char(s);
  return c && is_alpha(*c);
}
inline bool starts_with_upper(std::string_view s) {
  auto c = first_char(s);
  return c && is_upper(*c);
}
inline bool ends_with_space(std::string_view s) {
  auto c = last_char(s);
  return c && is_space(*c);
}

// Full Unicode case mapping of the whole text (root locale).
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// The first character upper- or lower-cased with the full mapping (which may give several
// characters, as ß gives SS), the rest unchanged.
std::string upper_first(std::string_view s);
std::string lower_first(std::string_view s);

// Unicode White_Space trimmed from both ends / the start / the end; the same results as the
// shared text helpers, with a fast path for ASCII and the end scanned from the back.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline bool is_blank(std::string_view s) {
  return trim_start(s).empty();
}
// Number of Unicode scalar values (a stray byte counts as one).
size_t char_count(std::string_view s);

// Calls `chunk(start, end)` for every maximal run of characters that are not Unicode white space.
template <class F>
void for_each_chunk(std::string_view s, F&& chunk);

// Only spaces and tabs (the empty text qualifies).
bool only_spaces_tabs(std::string_view s);
// Holds at least one of the bytes in `set` (all ASCII).
bool has_any(std::string_view s, std::string_view set);

// Removes trailing bytes that belong to `set` (all ASCII).
void trim_back(std::string& s, std::string_view set);

namespace detail {
// ASCII bytes by what they are to the chunk walk: 0 part of a chunk, 1 white space, 2 not ASCII.
inline constexpr auto kChunkClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0x80; c < 256; ++c) t[c] = 2;
  for (int c = 0x09; c <= 0x0D; ++c) t[c] = 1;
  t[' '] = 1;
  return t;
}();
}  // namespace detail

template <class F>
void for_each_chunk(std::string_view s, F&& chunk) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t start = kNone;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    const uint8_t kind = detail::kChunkClass[static_cast<unsigned char>(s[i])];
    bool space;
    if (kind == 0 && start != kNone) {
      // Inside a chunk: its ASCII bytes are passed over at once.
      while (i < s.size() && detail::kChunkClass[static_cast<unsigned char>(s[i])] == 0) ++i;
      continue;
    }
    if (kind != 2) {
      space = kind == 1;
      ++i;
    } else {
      space = is_space(next_char(s, i));
    }
    if (space) {
      if (start != kNone) chunk(start, at);
      start = kNone;
    } else if (start == kNone) {
      start = at;
    }
  }
  if (start != kNone) chunk(start, s.size());
}

}  // namespace dictation::pipeline::chars
