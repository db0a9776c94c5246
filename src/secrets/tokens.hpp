#pragma once
// The tokenizer of the secret screening: the characters of a text, its blank-separated pieces, its
// plain form and its word tokens, and matching a phrase at a token.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace secrets {

// A letter or a digit (Unicode alphabetic or numeric).
bool is_unicode_alnum(char32_t c);
// The same, with the answer for ASCII at hand: below U+0080 only the Latin letters are Alphabetic
// and only the digits Numeric, and most characters of a conversation are ASCII.
inline bool is_alnum(char32_t c) {
  static constexpr auto kAscii = [] {
    std::array<bool, 0x80> out{};
    for (char32_t k = 0; k < 0x80; ++k)
      out[k] = (k >= U'0' && k <= U'9') || ((k | 0x20) >= U'a' && (k | 0x20) <= U'z');
    return out;
  }();
  if (c < 0x80) return kAscii[c];
  return is_unicode_alnum(c);
}
// These are asked of every piece and token of a conversation, most of them a few bytes long: they
// are made here, in place.
inline bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool has_ascii_digit(std::string_view s) {
  for (char c : s)
    if (ascii_digit(c)) return true;
  return false;
}
inline bool has_ascii_letter(std::string_view s) {
  for (char c : s)
    if (ascii_letter(c)) return true;
  return false;
}
inline bool has_non_ascii(std::string_view s) {
  // Eight bytes at a time, then the rest.
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080u) return true;
  }
  unsigned char seen = 0;
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return seen >= 0x80;
}
inline bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}
inline bool contains_any_of(std::string_view s, std::string_view chars) {
  // The sets are a few signs, looked up in place for each character.
  for (char c : s)
    for (char k : chars)
      if (c == k) return true;
  return false;
}
// Whether `s` with A to Z lower-cased starts with `lower` / is `lower`: a comparison with the
// lower-case words of the rules, without making the lower-cased copy.
inline bool starts_with_lower(std::string_view s, std::string_view lower) {
  if (s.size() < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k) {
    const char c = s[k];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[k]) return false;
  }
  return true;
}
inline bool equals_lower(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && starts_with_lower(s, lower);
}
// A form of "be": is, be, was, are, were.
bool is_be(std::string_view word);

// The characters of a text by index. Plain ASCII text is read through its bytes, one byte to a
// character, which spares decoding every piece of a long conversation; other text is decoded
// once. `decoded` decodes whatever the text: the reading any text may take, which the byte
// reading must match.
class Chars {
 public:
  explicit Chars(std::string_view s);
  static Chars decoded(std::string_view s);

  size_t size() const { return ascii_ ? bytes_.size() : chars_.size(); }
  char32_t operator[](size_t i) const {
    return ascii_ ? static_cast<unsigned char>(bytes_[i]) : chars_[i];
  }
  // The text of characters [from, to).
  std::string text(size_t from, size_t to) const;
  // Whether the text is plain ASCII, read through its bytes: then text(from, to) is the bytes
  // [from, to) of the text.
  bool ascii() const { return ascii_; }

 private:
  Chars(std::string_view s, bool ascii);

  std::string_view bytes_;
  bool ascii_;
  std::vector<char32_t> chars_;
};
// The text without the characters that are no letter or digit at both ends.
std::string trim_non_alnum(std::string_view s);
// The same of a text of plain ASCII, as a part of it.
std::string_view trim_non_alnum_ascii(std::string_view s);
// The same of any text, as a part of it when it is plain ASCII and in `owned` when it is not.
std::string_view trim_non_alnum(std::string_view s, std::string& owned);
// The pieces between single blanks (two blanks in a row give an empty piece).
std::vector<std::string_view> split_spaces(std::string_view s);

// The text's pieces between Unicode white space joined with single blanks, with ’ made plain.
std::string plain_words(std::string_view text);

// One word of a text: a maximal run of letters and digits (Unicode), with the characters between
// it and the next word (or the end).
struct WordToken {
  std::string lower;
  std::string text;
  std::string after;
};
std::vector<WordToken> word_tokens(std::string_view text);
// How many tokens a text has, without making them.
size_t word_count(std::string_view text);
// The same tokens appended to `tokens`, whose earlier ones stay as they are.
void append_word_tokens(std::string_view text, std::vector<WordToken>& tokens);

// The tokens of one text, or of a stretch of them.
using Tokens = std::span<const WordToken>;

// Whether the words of `phrase` (separated by single blanks) stand at `start`, and how many.
std::pair<bool, size_t> phrase_at(Tokens tokens, size_t start, std::string_view phrase);
// Whether token `n` is followed by ':' or '=', or by a form of "be".
bool assigns_after(Tokens tokens, size_t n);

}  // namespace secrets
