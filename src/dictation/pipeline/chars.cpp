/*
 * Answers character questions and maps case for UTF-8 text, with plain comparisons for ASCII and
 * ICU or the shared text helpers for the rest. The trimming functions return views into the
 * caller's text, so that text must outlive them, while the case functions return new strings.
 * Scanning from the back rests on finding where the last character starts, which also copes with
 * broken UTF-8. No state is kept between calls.
 */
#include "dictation/pipeline/chars.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "models/text.hpp"

namespace dictation::pipeline::chars {

namespace {

bool ascii(char32_t c) {
  return c < 0x80;
}
bool ascii_upper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool ascii_lower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
bool ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool all_ascii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Case-maps one character with ICU's full mapping and appends the UTF-8 result.
template <class F>
void map_one(std::string& out, char32_t c, F&& map) {
  // Two units are enough for any character, since those above U+FFFF take a surrogate pair.
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
  UChar dst[16];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = map(dst, 16, src, len, "", &err);
  // When the mapping fails or does not fit, the character is kept as it was rather than lost.
  if (U_FAILURE(err) || n > 16) {
    models::text::append_utf8(out, c);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT_UNSAFE(dst, i, cp);
    models::text::append_utf8(out, static_cast<char32_t>(cp));
  }
}

// The text with its first character case-mapped: by `map_ascii` when it is ASCII, by ICU's `map`
// when it is not; the rest as it was.
template <class A, class F>
std::string map_first(std::string_view s, A&& map_ascii, F&& map) {
  // `i` ends up just past the first character, so the rest is copied byte for byte: "ßa"
  // upper-cased gives "SSa".
  std::string out;
  if (s.empty()) return out;
  size_t i = 0;
  char32_t c = models::text::next_char(s, i);
  out.reserve(s.size() + 2);
  if (ascii(c)) {
    out += static_cast<char>(map_ascii(c));
  } else {
    map_one(out, c, map);
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace

bool is_alpha(char32_t c) {
  if (ascii(c)) return ascii_upper(c) || ascii_lower(c);
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) {
  if (ascii(c)) return ascii_digit(c);
  // The mask covers all three number categories, so "½" counts as well as a digit.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool is_upper(char32_t c) {
  if (ascii(c)) return ascii_upper(c);
  return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_lower(char32_t c) {
  if (ascii(c)) return ascii_lower(c);
  return u_isULowercase(static_cast<UChar32>(c));
}

bool is_space(char32_t c) {
  if (ascii(c)) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_word_char(char32_t c) {
  if (ascii(c)) return ascii_upper(c) || ascii_lower(c) || ascii_digit(c) || c == '\'';
  // U+2019 is punctuation to Unicode, so neither property test would accept it and it has to be
  // named.
  return c == 0x2019 || is_alpha(c) || is_numeric(c);
}

char32_t next_char(std::string_view s, size_t& i) {
  return models::text::next_char(s, i);
}

std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  return models::text::next_char(s, i);
}

size_t last_char_start(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  // Step back over at most three continuation bytes to the lead byte.
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k) --i;
  // Decoding again from the supposed start shows whether the character really reaches the end. For
  // "a" followed by a lone 0x80, the walk back lands on the "a", which ends one byte early, so the
  // offset of the 0x80 is returned instead.
  size_t j = i;
  models::text::next_char(s, j);
  // A stray continuation byte or a broken sequence stands for itself.
  return j == s.size() ? i : s.size() - 1;
}

std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t i = last_char_start(s);
  return models::text::next_char(s, i);
}

std::string lower(std::string_view s) {
  if (!all_ascii(s)) return models::text::to_lower(s);
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string upper(std::string_view s) {
  std::string out;
  if (all_ascii(s)) {
    out.assign(s);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  // ICU takes the length as a 32-bit signed number, so the text must be shorter than 2 GiB.
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

std::string upper_first(std::string_view s) {
  return map_first(
      s, [](char32_t c) { return ascii_lower(c) ? c - 'a' + 'A' : c; }, u_strToUpper);
}

std::string lower_first(std::string_view s) {
  return map_first(
      s, [](char32_t c) { return ascii_upper(c) ? c - 'A' + 'a' : c; }, u_strToLower);
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!is_space(b)) break;
      ++i;
      continue;
    }
    // Decoding moves `i` past the character, so the offset is kept to put `i` back when the
    // character is not white space.
    size_t at = i;
    if (!is_space(models::text::next_char(s, i))) {
      i = at;
      break;
    }
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    unsigned char b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!is_space(b)) break;
      --end;
      continue;
    }
    // The view is cut at `end` so that the last character is looked for among the bytes not yet
    // trimmed.
    std::string_view head = s.substr(0, end);
    size_t at = last_char_start(head);
    size_t i = at;
    if (!is_space(models::text::next_char(head, i))) break;
    end = at;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

size_t char_count(std::string_view s) {
  // Eight bytes at a time while they are all ASCII, where a byte is a character.
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t block = 0;
    std::memcpy(&block, s.data() + i, 8);
    // The mask picks the top bit of each of the eight bytes, so the processor's byte order does
    // not matter.
    if (block & 0x8080808080808080ull) break;
  }
  // The bytes before `i` are all ASCII, so `i` is both a character boundary and a character count.
  // For "abcdefghé", 10 bytes, the first block passes and the result is 8 + 1 = 9.
  for (size_t k = i; k < s.size(); ++k)
    if (static_cast<unsigned char>(s[k]) >= 0x80) return i + models::text::char_count(s.substr(i));
  return s.size();
}

bool only_spaces_tabs(std::string_view s) {
  for (char ch : s)
    if (ch != ' ' && ch != '\t') return false;
  return true;
}

bool has_any(std::string_view s, std::string_view set) {
  // Gaps and sets are a few bytes long: a plain double loop beats the general search.
  for (char ch : s)
    for (char c : set)
      if (ch == c) return true;
  return false;
}

void trim_back(std::string& s, std::string_view set) {
  // Cutting byte by byte cannot split a character as long as the set is ASCII, because every byte
  // of a longer character is 0x80 or above.
  size_t end = s.size();
  while (end > 0 && set.find(s[end - 1]) != std::string_view::npos) --end;
  s.resize(end);
}

}  // namespace dictation::pipeline::chars
