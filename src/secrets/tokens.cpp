#include "secrets/tokens.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bitset>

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
  const auto property = [](char32_t k) {
    const auto u = static_cast<UChar32>(k);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  };
  // The characters of two bytes in UTF-8 (the Latin, Greek, Cyrillic, Hebrew and Arabic letters
  // among them) are looked up in a table of the same answers, made once.
  constexpr char32_t kTable = 0x800;
  static const std::bitset<kTable> table = [&] {
    std::bitset<kTable> out;
    for (char32_t k = 0; k < kTable; ++k) out[k] = property(k);
    return out;
  }();
  return c < kTable ? table[c] : property(c);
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
  // One reading: the bytes from the first letter or digit to the end of the last, which are the
  // characters between them unless a malformed byte among them reads as U+FFFD.
  size_t from = SV::npos;
  size_t to = 0;
  bool malformed = false;       // a malformed byte since `from`
  bool malformed_kept = false;  // one before `to`
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    if (!is_alnum(next(s, i))) {
      if (from != SV::npos && i - at == 1 && static_cast<unsigned char>(s[at]) >= 0x80)
        malformed = true;
      continue;
    }
    if (from == SV::npos) from = at;
    to = i;
    malformed_kept = malformed;
  }
  if (from == SV::npos) return {};
  if (!malformed_kept) return std::string(s.substr(from, to - from));
  std::string out;
  for (size_t i = from; i < to;) text::append_utf8(out, next(s, i));
  return out;
}

SV trim_non_alnum(SV s, std::string& owned) {
  if (!has_non_ascii(s)) return trim_non_alnum_ascii(s);
  owned = trim_non_alnum(s);
  return owned;
}

std::vector<SV> split_spaces(SV s) {
  std::vector<SV> out;
  out.reserve(static_cast<size_t>(std::count(s.begin(), s.end(), ' ')) + 1);
  // The pieces are a few bytes long: looked for in place rather than by a call for each.
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ' ') continue;
    out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

std::string plain_words(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // White space since the last character kept: one blank before the next one, none at the ends.
  bool gap = false;
  const auto keep = [&](SV bytes) {
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += bytes;
  };
  const auto plain_ascii = [&](size_t k) {
    const auto byte = static_cast<unsigned char>(s[k]);
    return byte < 0x80 && !text::is_white_space(byte);
  };
  for (size_t i = 0; i < s.size();) {
    // A run of ASCII that is no white space, and the single blanks within it, is kept as it
    // stands: most of a text.
    const size_t from = i;
    while (i < s.size() &&
           (plain_ascii(i) || (s[i] == ' ' && i > from && i + 1 < s.size() && plain_ascii(i + 1))))
      ++i;
    if (i > from) {
      keep(s.substr(from, i - from));
      continue;
    }
    const char32_t c = next(s, i);
    if (text::is_white_space(c)) {
      gap = true;
    } else if (c == U'\u2019') {
      keep("'");
    } else if (i - from == 1) {
      keep("\uFFFD");  // a malformed byte
    } else {
      keep(s.substr(from, i - from));
    }
  }
  return out;
}

namespace {

// Sets `out` to the characters of s[from, to) as UTF-8: its bytes, unless `malformed` says that a
// byte of it is no character, which reads as U+FFFD.
void set_characters(std::string& out, SV s, size_t from, size_t to, bool malformed) {
  if (!malformed) {
    out.assign(s.data() + from, to - from);
    return;
  }
  out.clear();
  for (size_t i = from; i < to;) text::append_utf8(out, next(s, i));
}

}  // namespace

void append_word_tokens(std::string_view s, std::vector<WordToken>& tokens) {
  const size_t first = tokens.size();
  // Each token's strings are made once, from the bytes of the text: a word is letters and digits
  // only, which read back as the bytes they came from, and so are the characters between words
  // but for a malformed byte.
  size_t gap = 0;  // where the characters after the last token start
  bool malformed = false;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    if (!is_alnum(next(s, i))) {
      if (static_cast<unsigned char>(s[at]) >= 0x80 && i - at == 1) malformed = true;
      continue;
    }
    if (tokens.size() > first) set_characters(tokens.back().after, s, gap, at, malformed);
    bool ascii = static_cast<unsigned char>(s[at]) < 0x80;
    while (i < s.size()) {
      const auto byte = static_cast<unsigned char>(s[i]);
      if (byte < 0x80) {
        if (!is_alnum(byte)) break;
        ++i;
        continue;
      }
      size_t j = i;
      if (!is_alnum(text::next_char(s, j))) break;
      ascii = false;
      i = j;
    }
    const SV word = s.substr(at, i - at);
    std::string lower = ascii ? text::to_lower_ascii(word) : text::to_lower(word);
    // Made from its parts in place: a token made empty first would be cleared byte by byte.
    tokens.emplace_back(std::move(lower), std::string(word), std::string());
    gap = i;
    malformed = false;
  }
  if (tokens.size() > first) set_characters(tokens.back().after, s, gap, s.size(), malformed);
}

size_t word_count(std::string_view s) {
  size_t count = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    const bool alnum = byte < 0x80 ? (++i, is_alnum(byte)) : is_alnum(text::next_char(s, i));
    count += alnum && !in_word;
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
  // The words of the phrase are read in place, as split_spaces would give them: the phrases are
  // tried at many tokens of a long conversation.
  size_t from = 0;
  for (size_t j = 0;; ++j) {
    const size_t blank = phrase.find(' ', from);
    const bool last = blank == SV::npos;
    const SV word = phrase.substr(from, last ? SV::npos : blank - from);
    if (start + j >= tokens.size()) return {false, 0};
    const std::string_view w = tokens[start + j].lower;
    if (last) {
      if (w != word && !(w.size() == word.size() + 1 && w.starts_with(word) && w.back() == 's'))
        return {false, 0};
      return {true, j + 1};
    }
    if (w != word) return {false, 0};
    const std::string& after = tokens[start + j].after;
    if (!after.empty() && !joins_phrase(after)) return {false, 0};
    from = blank + 1;
  }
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
