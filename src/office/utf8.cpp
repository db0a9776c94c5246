/*
 * Checks, repairs and trims UTF-8 byte strings. Checking and repairing step through the input with
 * one sequence decoder, whose sign tells good from bad and whose size tells how far to move; it is
 * never zero, so both loops advance. Trimming returns views into the caller's bytes, which must
 * outlive them.
 */
#include "office/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "models/text.hpp"

namespace office {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `i`, or the length of its longest ill-formed prefix
// (at least 1) negated.
long sequence_at(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second byte shuts out overlong forms below U+0800 after E0 and the surrogates
    // U+D800 to U+DFFF after ED.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // Likewise F0 must reach U+10000 and F4 must not pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return -static_cast<long>(k);
    uint8_t b = byte(i + k);
    bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    // The byte that does not fit is left for the next call: E2 41 gives -1, so one replacement and
    // then "A".
    if (!fits) return -static_cast<long>(k);
  }
  return static_cast<long>(length);
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i >= 8) {
      // Copying avoids an unaligned read, and the mask tests the top bit of all eight bytes, so
      // byte order does not matter.
      uint64_t eight;
      std::memcpy(&eight, bytes.data() + i, 8);
      if ((eight & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    long n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    long n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out += kReplacement;
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return models::text::is_white_space(c);
}

std::string_view trim_space_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    if (!is_space(models::text::next_char(s, i))) return s.substr(at);
  }
  return s.substr(s.size());
}

std::string_view trim_space_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Steps back over at most three continuation bytes, the most a character has: for U+3000 (E3
    // 80 80) it stops at E3.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    size_t next = start;
    char32_t c = models::text::next_char(s, next);
    // A tail that does not decode as one character ending here is no white space.
    if (next != end || !is_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_space(std::string_view s) {
  return trim_space_end(trim_space_start(s));
}

}  // namespace office
