#include "secrets/tokens.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "models/text.hpp"

namespace secrets {

namespace {

namespace text = models::text;
using SV = std::string_view;

// The stretch of a token's following characters that a phrase may run over.
bool joins_phrase(SV after) {
  for (size_t i = 0; i < after.size();) {
    char32_t c = text::next_char(after, i);
    if (!(text::is_white_space(c) || c == U'\'' || c == U'-' || c == U'_')) return false;
  }
  return true;
}

}  // namespace

bool is_alnum(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool has_ascii_digit(SV s) {
  return std::any_of(s.begin(), s.end(), ascii_digit);
}
bool has_ascii_letter(SV s) {
  return std::any_of(s.begin(), s.end(), ascii_letter);
}
bool has_non_ascii(SV s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
bool contains(SV s, SV part) {
  return s.find(part) != SV::npos;
}
bool contains_any_of(SV s, SV chars) {
  return s.find_first_of(chars) != SV::npos;
}
bool is_be(SV w) {
  return w == "is" || w == "be" || w == "was" || w == "are" || w == "were";
}

std::vector<char32_t> chars_of(SV s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(text::next_char(s, i));
  return out;
}
std::string utf8_of(const std::vector<char32_t>& cs, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) text::append_utf8(out, cs[i]);
  return out;
}

std::string trim_non_alnum(SV s) {
  auto cs = chars_of(s);
  size_t a = 0;
  size_t b = cs.size();
  while (a < b && !is_alnum(cs[a])) ++a;
  while (b > a && !is_alnum(cs[b - 1])) --b;
  return utf8_of(cs, a, b);
}

std::vector<SV> split_spaces(SV s) {
  std::vector<SV> out;
  size_t start = 0;
  for (;;) {
    size_t sp = s.find(' ', start);
    if (sp == SV::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, sp - start));
    start = sp + 1;
  }
}

std::string plain_words(std::string_view s) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (text::is_white_space(c)) {
      flush();
    } else if (c == U'\u2019') {
      word += '\'';
    } else {
      text::append_utf8(word, c);
    }
  }
  flush();
  return out;
}

std::vector<WordToken> word_tokens(std::string_view s) {
  std::vector<WordToken> tokens;
  std::string word;
  std::string between;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (is_alnum(c)) {
      if (!in_word) {
        if (!tokens.empty()) tokens.back().after = between;
        between.clear();
        in_word = true;
      }
      text::append_utf8(word, c);
    } else {
      if (in_word) {
        tokens.push_back({text::to_lower(word), word, {}});
        word.clear();
        in_word = false;
      }
      text::append_utf8(between, c);
    }
  }
  if (in_word) {
    tokens.push_back({text::to_lower(word), word, {}});
  } else if (!tokens.empty()) {
    tokens.back().after = between;
  }
  return tokens;
}

std::pair<bool, size_t> phrase_at(const std::vector<WordToken>& tokens, size_t start,
                                  std::string_view phrase) {
  const auto words = split_spaces(phrase);
  for (size_t j = 0; j < words.size(); ++j) {
    if (start + j >= tokens.size()) return {false, 0};
    const WordToken& t = tokens[start + j];
    if (j + 1 < words.size()) {
      if (t.lower != words[j]) return {false, 0};
      if (!t.after.empty() && !joins_phrase(t.after)) return {false, 0};
    } else if (t.lower != words[j] && t.lower != std::string(words[j]) + "s") {
      return {false, 0};
    }
  }
  return {true, words.size()};
}

bool assigns_after(const std::vector<WordToken>& tokens, size_t n) {
  if (n >= tokens.size()) return false;
  if (contains_any_of(tokens[n].after, ":=")) return true;
  if (n + 1 < tokens.size()) {
    const std::string& w = tokens[n + 1].lower;
    return is_be(w);
  }
  return false;
}

}  // namespace secrets
