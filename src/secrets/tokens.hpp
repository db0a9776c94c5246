#pragma once
// The tokenizer of the secret screening: the characters of a text, its blank-separated pieces, its
// plain form and its word tokens, and matching a phrase at a token.

#include <cstddef>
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
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
  return is_unicode_alnum(c);
}
bool ascii_digit(char c);
bool ascii_letter(char c);
bool has_ascii_digit(std::string_view s);
bool has_ascii_letter(std::string_view s);
bool has_non_ascii(std::string_view s);
bool contains(std::string_view s, std::string_view part);
bool contains_any_of(std::string_view s, std::string_view chars);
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
