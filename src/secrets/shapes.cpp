#include "secrets/shapes.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "models/text.hpp"
#include "secrets/rules.hpp"
#include "secrets/tokens.hpp"

namespace secrets {

namespace {

namespace text = models::text;
using SV = std::string_view;

// A run of ASCII letters and digits that mixes them the way generated codes do: digits first
// (unless a unit follows them), letters and digits mixed within, two letters or more after the
// digits, or a word of three letters or more before them that is no known label.
bool code_run(SV run) {
  if (run.size() < 4 || !has_ascii_digit(run) || !has_ascii_letter(run)) return false;
  if (ascii_digit(run[0])) {
    size_t k = 0;
    while (k < run.size() && ascii_digit(run[k])) ++k;
    return !in(kUnits, run.substr(k));
  }
  size_t lead = 0;
  while (lead < run.size() && ascii_letter(run[lead])) ++lead;
  size_t trail = run.size();
  while (trail > lead && ascii_letter(run[trail - 1])) --trail;
  const SV middle = run.substr(lead, trail - lead);
  if (!std::all_of(middle.begin(), middle.end(), ascii_digit)) return true;
  if (run.size() - trail >= 2) return true;
  return !(lead < 3 || in(kLabelPrefixes, run.substr(0, lead)));
}

// A code: a piece of more than five characters, no web or mail address, with a code run.
bool holds_code(SV s, size_t chars) {
  if (!(chars > 5 && has_ascii_letter(s) && has_ascii_digit(s) && !contains(s, "://") &&
        !contains(s, "@")))
    return false;
  const std::string l = text::to_lower_ascii(s);
  for (size_t i = 0; i < l.size();) {
    if (!text::is_ascii_alnum(l[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < l.size() && text::is_ascii_alnum(l[j])) ++j;
    const SV run = SV(l).substr(i, j - i);
    i = j;
    if (code_run(run)) return true;
  }
  return false;
}

// Symbols inside a word, other than a currency's sign before an amount ("US$1,000") and the '@'
// of a mail address.
bool symbol_inside(const Chars& cs) {
  if (cs.size() <= 3) return false;
  for (size_t i = 0; i < cs.size();) {
    if (is_alnum(cs[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < cs.size() && !is_alnum(cs[j])) ++j;
    const bool single = j == i + 1;
    if (single && cs[i] == U'$' && i <= 3) {
      bool caps = true;
      for (size_t k = 0; k < i; ++k)
        if (!(cs[k] >= U'A' && cs[k] <= U'Z')) caps = false;
      bool amount = true;
      for (size_t k = j; k < cs.size(); ++k)
        if (!((cs[k] >= U'0' && cs[k] <= U'9') || cs[k] == U',' || cs[k] == U'.')) amount = false;
      if (caps && amount) {
        i = j;
        continue;
      }
    }
    if (single && cs[i] == U'@') {
      bool dot_after = false;
      for (size_t k = j; k < cs.size() && !dot_after; ++k) dot_after = cs[k] == U'.';
      if (dot_after) {
        i = j;
        continue;
      }
    }
    for (size_t k = i; k < j; ++k) {
      const char32_t c = cs[k];
      if (c == U'!' || c == U'#' || c == U'$' || c == U'%' || c == U'^' || c == U'*' || c == U'|' ||
          c == U'~' || c == U'@')
        return true;
    }
    i = j;
  }
  return false;
}

// A long generated code: 32 characters or more of letters, digits, '_' and '-', with a digit or
// a capital after the first character.
bool long_code(SV s, size_t chars) {
  if (!(chars >= 32 &&
        std::all_of(s.begin(), s.end(), [](char c) { return text::is_ascii_alnum(c, "_-"); })))
    return false;
  if (has_ascii_digit(s)) return true;
  return std::any_of(s.begin() + 1, s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A web address that carries a password (user:password@) or a key in its query, read in lower
// case.
bool address_with_secret(SV s) {
  const size_t scheme = s.find("://");
  if (scheme == std::string::npos) return false;
  const std::string l = text::to_lower_ascii(s);
  const SV rest = SV(l).substr(scheme + 3);
  const SV authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.find('@'); at != SV::npos) {
    if (contains(authority.substr(0, at), ":")) return true;
  }
  for (SV key : kUrlKeys) {
    for (size_t pos = rest.find(key, 1); pos != SV::npos; pos = rest.find(key, pos + 1)) {
      const char before = rest[pos - 1];
      if (before == '&' || before == '.' || before == '?' || before == '_') return true;
    }
  }
  return false;
}

}  // namespace

bool token_shaped(std::string_view piece) {
  // Fewer than 12 characters make a token only in the inline data form, which has its ':'.
  if (piece.size() < 12 && std::find(piece.begin(), piece.end(), ':') == piece.end()) return false;
  const Chars cs(piece);
  auto strip = [](char32_t c) {
    return c == U'!' || c == U'"' || c == U'\'' || c == U'(' || c == U')' || c == U',' ||
           c == U'.' || c == U':' || c == U';' || c == U'?' || c == U'`';
  };
  size_t a = 0;
  size_t b = cs.size();
  while (a < b && strip(cs[a])) ++a;
  while (b > a && strip(cs[b - 1])) --b;
  if (a == b) return false;
  const size_t n = b - a;
  // A key's prefix counts from 12 characters on and a long code from 20: most words of a text are
  // shorter, and only the inline data form is left for them.
  constexpr std::u32string_view kData = U"data:";
  if (n < 12) {
    for (size_t i = 0; i < kData.size(); ++i)
      if (a + i >= b || cs[a + i] != kData[i]) return false;
    return true;
  }
  // Plain ASCII is read in place; the prefixes are matched as if lower-cased.
  std::string decoded;
  const SV s = cs.ascii() ? piece.substr(a, n) : SV(decoded = cs.text(a, b));
  bool prefixed = false;
  for (SV p : kTokenPrefixes) {
    if (starts_with_lower(s, p)) {
      prefixed = n >= 12;
      break;
    }
  }
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::next_char(s, i);
    if (c == U'.' || c == U'/') {
      run = 0;
    } else {
      longest = std::max(longest, ++run);
    }
  }
  const bool charset =
      std::all_of(s.begin(), s.end(), [](char c) { return text::is_ascii_alnum(c, "+-./=_"); });
  if (n >= 20 && has_ascii_digit(s) && has_ascii_letter(s) && charset) {
    const bool dotted = contains_any_of(s, "./");
    if (!dotted || prefixed || longest > 15) return true;
  } else if (prefixed) {
    return true;
  }
  return s.size() > 4 && s.starts_with("data:");
}

size_t number_digits(std::string_view piece) {
  SV s = piece;
  // A number starts with a digit or '-', after a '+' at most; most pieces of a text do not.
  const size_t lead = s.starts_with('+') ? 1 : 0;
  if (s.size() > lead && s[lead] != '-' && !ascii_digit(s[lead])) return 0;
  while (!s.empty() && contains_any_of(",.!):;?", s.substr(s.size() - 1))) s.remove_suffix(1);
  if (s.empty()) return 0;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || ascii_digit(c); })) return 0;
  const auto parts = [&] {
    std::vector<SV> out;
    size_t start = 0;
    for (;;) {
      size_t d = s.find('-', start);
      out.push_back(s.substr(start, d == SV::npos ? SV::npos : d - start));
      if (d == SV::npos) return out;
      start = d + 1;
    }
  }();
  if (parts.size() == 3 && parts[0].size() == 4 && parts[1].size() <= 2 && parts[2].size() <= 2)
    return 0;
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), ascii_digit));
}

namespace {

// Whether a piece of fewer than 12 bytes holds none of what any shape asks for: an ASCII digit
// (a code, a number), ':' (an address, the inline data form) or a symbol that counts inside a
// word. Most words of a text are such, and none of them is shaped like a secret.
bool plain_short(SV s) {
  static constexpr auto kAsked = [] {
    std::array<bool, 256> out{};
    for (char c : SV("0123456789:!#$%^*|~@")) out[static_cast<unsigned char>(c)] = true;
    return out;
  }();
  if (s.size() >= 12) return false;
  for (char c : s)
    if (kAsked[static_cast<unsigned char>(c)]) return false;
  return true;
}

}  // namespace

bool secret_shaped(std::string_view piece) {
  // Trimming only takes characters away (a malformed byte reads as U+FFFD, three bytes but one
  // character): the trimmed form of a short plain piece has fewer than 12 characters and none of
  // the signs, so that no shape fits it either.
  if (plain_short(piece)) return false;
  std::string owned;
  const SV s = trim_non_alnum(piece, owned);
  if (s.empty() || plain_short(s)) return false;
  const Chars cs(s);
  return holds_code(s, cs.size()) || symbol_inside(cs) || long_code(s, cs.size()) ||
         address_with_secret(s) || token_shaped(s) || number_digits(s) > 5;
}

}  // namespace secrets
