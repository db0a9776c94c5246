/*
 * Decodes, checks, converts, trims and splits text one character at a time. `next_char` is the
 * UTF-8 decoder under nearly all of it: counting, trimming, validation and word splitting advance
 * through it, so they agree on where a character ends and how a bad byte is read. UTF-16 has its
 * own pair, `put_utf16` and `next_utf16`. ICU supplies the character properties and the
 * lower-casing beyond ASCII.
 */
#include "models/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace models::text {

// `i` must be below `s.size()`, as the first byte is read unchecked. Every path advances `i`, so a
// loop over the text always ends.
char32_t next_char(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  // The smallest value that needs this many bytes; anything below it is an overlong form. C0 80
  // would decode to 0, below 0x80, and is refused.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte with no lead before it, or a byte from F8 up, ends here.
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3 41
      // gives U+FFFD and then "A".
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = next_char(s, i);
    // U+FFFD itself is three bytes long; a replacement from one bad byte advances by one.
    if (c == 0xFFFD && i - start != 3) return false;
  }
  return true;
}

// `c` is not checked here, so callers must pass a scalar value; both UTF-16 converters do, since
// `next_utf16` never yields a surrogate.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Writes the one unit of `c`, or its two, at `at`; the end of what it wrote.
char16_t* put_utf16(char16_t* at, char32_t c) {
  if (c < 0x10000) {
    *at++ = static_cast<char16_t>(c);
    return at;
  }
  // What is left fits in 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which gives D83D
  // and DE00.
  c -= 0x10000;
  *at++ = static_cast<char16_t>(0xD800 + (c >> 10));
  *at++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return at;
}

}  // namespace

void append_utf16(std::u16string& out, char32_t c) {
  char16_t units[2];
  out.append(units, put_utf16(units, c));
}

std::u16string utf16_of(char32_t c) {
  std::u16string out;
  append_utf16(out, c);
  return out;
}

std::u16string to_utf16(std::string_view s) {
  // No byte gives more than one unit (a four-byte character gives two), so the units are written
  // into room for as many units as bytes, ASCII straight through, and the room cut to what was
  // written.
  std::u16string out;
  out.resize_and_overwrite(s.size(), [&](char16_t* units, size_t) {
    char16_t* w = units;
    for (size_t i = 0; i < s.size();) {
      const auto byte = static_cast<unsigned char>(s[i]);
      if (byte < 0x80) {
        *w++ = byte;
        ++i;
        continue;
      }
      // An invalid byte takes one byte and writes one unit, so bad input stays within the room
      // too.
      w = put_utf16(w, next_char(s, i));
    }
    return static_cast<size_t>(w - units);
  });
  return out;
}

namespace {

// Decodes one scalar value at `i`, advancing `i`; none for an unpaired surrogate (then `i` moves
// past that one unit).
std::optional<char32_t> next_utf16(std::u16string_view s, size_t& i) {
  const char32_t u = s[i++];
  if (is_low_surrogate(u)) return std::nullopt;
  if (!is_high_surrogate(u)) return u;
  // The unit after a lone high surrogate is not consumed, so it is decoded on its own next time.
  if (i >= s.size() || !is_low_surrogate(s[i])) return std::nullopt;
  // The reverse of `put_utf16`: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
  return 0x10000 + ((u - 0xD800) << 10) + (s[i++] - 0xDC00);
}

}  // namespace

std::string to_utf8(std::u16string_view s) {
  std::string out;
  // Enough for pure ASCII; a single unit can become three bytes, and the string then grows as
  // needed.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) append_utf8(out, next_utf16(s, i).value_or(0xFFFD));
  return out;
}

std::optional<std::string> to_utf8_strict(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const std::optional<char32_t> c = next_utf16(s, i);
    if (!c) return std::nullopt;
    append_utf8(out, *c);
  }
  return out;
}

bool is_ascii_identifier(std::string_view s, std::string_view also, size_t min_size,
                         size_t max_size) {
  // The limits count bytes, and the empty text passes when `min_size` is 0.
  if (s.size() < min_size || s.size() > max_size) return false;
  for (char c : s)
    if (!is_ascii_alnum(c, also)) return false;
  return true;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    next_char(s, i);
    ++n;
  }
  return n;
}

// The result is a view into `s`, valid only as long as its bytes are. The cut falls between
// characters, and an `n` beyond the end gives the whole text.
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return s.substr(0, i);
}

bool is_unicode_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    if (!is_white_space(next_char(s, i))) return s.substr(at);
  }
  return s.substr(s.size());
}

// Characters are decoded forwards only, so the whole text is read and the end of the last
// non-white character remembered: "a b  " gives an `end` of 3. All white space leaves it at 0.
std::string_view trim_end(std::string_view s) {
  size_t end = 0;  // one past the last non-white character
  for (size_t i = 0; i < s.size();) {
    char32_t c = next_char(s, i);
    if (!is_white_space(c)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

bool is_blank(std::string_view s) {
  return trim_start(s).empty();
}

std::string to_lower(std::string_view s) {
  // Plain ASCII lower-cases to the same bytes through the full mapping as through A to Z alone.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return to_lower_ascii(s);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto ch = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(ch, UCHAR_ALPHABETIC)) return true;
  // Numbers that are not alphabetic still count, such as the superscript two, U+00B2, an "other
  // number".
  const int8_t type = u_charType(ch);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string> collect_words(std::string_view s) {
  std::vector<std::string> out;
  // Returning true keeps the walk going to the last word. Each view points into `s`, and
  // `to_lower` makes the copy that is kept: "Two-part X2" gives "two", "part" and "x2".
  for_each_word(s, [&](std::string_view word) {
    out.push_back(to_lower(word));
    return true;
  });
  return out;
}

}  // namespace models::text
