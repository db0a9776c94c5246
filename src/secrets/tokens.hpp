#pragma once
// The tokenizer of the secret screening: the characters of a text, its blank-separated pieces, its
// plain form and its word tokens, and matching a phrase at a token.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace secrets {

// A letter or a digit (Unicode alphabetic or numeric).
bool is_alnum(char32_t c);
bool ascii_digit(char c);
bool ascii_letter(char c);
bool has_ascii_digit(std::string_view s);
bool has_ascii_letter(std::string_view s);
bool has_non_ascii(std::string_view s);
bool contains(std::string_view s, std::string_view part);
bool contains_any_of(std::string_view s, std::string_view chars);
// A form of "be": is, be, was, are, were.
bool is_be(std::string_view word);

// The characters of a text, and the text of characters [from, to).
std::vector<char32_t> chars_of(std::string_view s);
std::string utf8_of(const std::vector<char32_t>& chars, size_t from, size_t to);
// The text without the characters that are no letter or digit at both ends.
std::string trim_non_alnum(std::string_view s);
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

// Whether the words of `phrase` (separated by single blanks) stand at `start`, and how many.
std::pair<bool, size_t> phrase_at(const std::vector<WordToken>& tokens, size_t start,
                                  std::string_view phrase);
// Whether token `n` is followed by ':' or '=', or by a form of "be".
bool assigns_after(const std::vector<WordToken>& tokens, size_t n);

}  // namespace secrets
