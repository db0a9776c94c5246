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

// Most characters of a text are ASCII: those are read here, the others decoded.
char32_t next(SV s, size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    ++i;
    return byte;
  }
  return text::next_char(s, i);
}

}  // namespace

bool is_unicode_alnum(char32_t c) {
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
  // Every byte looked at, with no test between them: a loop the compiler widens.
  unsigned char seen = 0;
  for (char c : s) seen |= static_cast<unsigned char>(c);
  return seen >= 0x80;
}
bool contains(SV s, SV part) {
  return s.find(part) != SV::npos;
}
bool contains_any_of(SV s, SV chars) {
  // The sets are a few signs, looked up in place for each character.
  for (char c : s)
    for (char k : chars)
      if (c == k) return true;
  return false;
}
bool is_be(SV w) {
  return w == "is" || w == "be" || w == "was" || w == "are" || w == "were";
}

Chars::Chars(SV s) : Chars(s, !has_non_ascii(s)) {}

Chars Chars::decoded(SV s) {
  return Chars(s, false);
}

Chars::Chars(SV s, bool ascii) : bytes_(s), ascii_(ascii) {
  if (ascii_) return;
  for (size_t i = 0; i < s.size();) chars_.push_back(next(s, i));
}

std::string Chars::text(size_t from, size_t to) const {
  if (ascii_) return std::string(bytes_.substr(from, to - from));
  std::string out;
  for (size_t i = from; i < to; ++i) text::append_utf8(out, chars_[i]);
  return out;
}

SV trim_non_alnum_ascii(SV s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && !is_alnum(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && !is_alnum(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string trim_non_alnum(SV s) {
  if (!has_non_ascii(s)) return std::string(trim_non_alnum_ascii(s));
  const Chars cs = Chars::decoded(s);
  size_t a = 0;
  size_t b = cs.size();
  while (a < b && !is_alnum(cs[a])) ++a;
  while (b > a && !is_alnum(cs[b - 1])) --b;
  return cs.text(a, b);
}

SV trim_non_alnum(SV s, std::string& owned) {
  if (!has_non_ascii(s)) return trim_non_alnum_ascii(s);
  owned = trim_non_alnum(s);
  return owned;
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

namespace {

// The next stretch of a text: a run of ASCII bytes of one class, or one character beyond ASCII.
struct Stretch {
  bool in_class = false;
  std::string_view bytes;  // the run, or the character as UTF-8 (U+FFFD for a malformed byte)
  char32_t beyond = 0;     // the character beyond ASCII, else 0
};

// Reads the stretch at `i` and moves past it. Whole runs of ASCII are taken at once, most of a
// text; `encoded` holds the bytes of a character beyond ASCII.
template <class Class>
Stretch next_stretch(SV s, size_t& i, Class in_class, std::string& encoded) {
  const auto ascii = [&](size_t k) { return static_cast<unsigned char>(s[k]) < 0x80; };
  if (ascii(i)) {
    const bool of = in_class(static_cast<unsigned char>(s[i]));
    const size_t from = i;
    for (++i; i < s.size() && ascii(i) && in_class(static_cast<unsigned char>(s[i])) == of;) ++i;
    return {of, s.substr(from, i - from), 0};
  }
  const char32_t c = text::next_char(s, i);
  encoded.clear();
  text::append_utf8(encoded, c);
  return {in_class(c), encoded, c};
}

// The classes, as objects whose calls are made in place.
constexpr auto kWhite = [](char32_t c) { return text::is_white_space(c); };
constexpr auto kAlnum = [](char32_t c) { return is_alnum(c); };

}  // namespace

std::string plain_words(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::string encoded;
  // White space since the last character kept: one blank before the next one, none at the ends.
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    const Stretch st = next_stretch(s, i, kWhite, encoded);
    if (st.in_class) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    if (st.beyond == U'\u2019') {
      out += '\'';
    } else {
      out += st.bytes;
    }
  }
  return out;
}

void append_word_tokens(std::string_view s, std::vector<WordToken>& tokens) {
  const size_t first = tokens.size();
  std::string word;
  std::string between;
  std::string encoded;
  bool in_word = false;
  auto end_word = [&] {
    std::string lower = text::to_lower(word);
    tokens.push_back({std::move(lower), std::move(word), {}});
    word.clear();
  };
  for (size_t i = 0; i < s.size();) {
    const Stretch st = next_stretch(s, i, kAlnum, encoded);
    if (st.in_class) {
      if (!in_word) {
        if (tokens.size() > first) tokens.back().after = std::move(between);
        between.clear();
        in_word = true;
      }
      word += st.bytes;
    } else {
      if (in_word) {
        end_word();
        in_word = false;
      }
      between += st.bytes;
    }
  }
  if (in_word) {
    end_word();
  } else if (tokens.size() > first) {
    tokens.back().after = std::move(between);
  }
}

size_t word_count(std::string_view s) {
  size_t count = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    const bool alnum = is_alnum(next(s, i));
    if (alnum && !in_word) ++count;
    in_word = alnum;
  }
  return count;
}

std::vector<WordToken> word_tokens(std::string_view s) {
  std::vector<WordToken> tokens;
  append_word_tokens(s, tokens);
  return tokens;
}

std::pair<bool, size_t> phrase_at(Tokens tokens, size_t start, std::string_view phrase) {
  const auto words = split_spaces(phrase);
  for (size_t j = 0; j < words.size(); ++j) {
    if (start + j >= tokens.size()) return {false, 0};
    const std::string_view w = tokens[start + j].lower;
    if (j + 1 < words.size()) {
      if (w != words[j]) return {false, 0};
      const std::string& after = tokens[start + j].after;
      if (!after.empty() && !joins_phrase(after)) return {false, 0};
    } else if (w != words[j] &&
               !(w.size() == words[j].size() + 1 && w.starts_with(words[j]) && w.back() == 's')) {
      return {false, 0};
    }
  }
  return {true, words.size()};
}

bool assigns_after(Tokens tokens, size_t n) {
  if (n >= tokens.size()) return false;
  if (contains_any_of(tokens[n].after, ":=")) return true;
  if (n + 1 < tokens.size()) {
    const std::string& w = tokens[n + 1].lower;
    return is_be(w);
  }
  return false;
}

}  // namespace secrets
