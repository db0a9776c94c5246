/*
 * Reduces an error message to a fingerprint that stays the same when only its variable parts
 * differ. `signature` replaces quoted names in the whole text first, because such a name may span
 * several words, then cuts the text at white space and gives each word to `add_word_tokens`. That
 * function tries the special shapes in a fixed order and appends to one shared token list, whose
 * last entry also decides how a short number is treated. The list is capped and joined at the end.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "error_whisper/text/redact.hpp"
#include "models/text.hpp"
#include "secrets/tokens.hpp"

namespace error_whisper::text {

namespace mt = models::text;

namespace {

constexpr std::array<std::string_view, 13> kNumberContext = {
    "col",   "row",    "pid",    "line",   "port",    "byte",     "char",
    "bytes", "column", "thread", "offset", "process", "character"};

// Counted in characters from the opening mark; a stray quote can't swallow the rest of a long
// message.
constexpr size_t kQuoteReach = 200;

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool hex_digit(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), ascii_digit);
}
// True for an empty string, so callers check the length themselves.
bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), hex_digit);
}

// Keeps empty parts and returns at least one part, so "a--b" cut at '-' gives three. The parts are
// views into `s` and must not outlive its storage.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<char32_t> closing_quote(char32_t c) {
  switch (c) {
    case U'\u201C':
      return U'\u201D';
    case U'"':
      return U'"';
    case U'\u2018':
      return U'\u2019';
    case U'\u00AB':
      return U'\u00BB';
    default:
      return std::nullopt;
  }
}

// The text with every name in quotes replaced by " <name> ".
std::string mark_names(std::string_view text) {
  // Decoded first, so that the look at the character before a quote and the reach count
  // characters, not UTF-8 bytes.
  std::vector<char32_t> chars;
  for (size_t i = 0; i < text.size();) chars.push_back(mt::next_char(text, i));
  std::string out;
  for (size_t i = 0; i < chars.size(); ++i) {
    auto closing = closing_quote(chars[i]);
    // A mark opens a name only at the start or after white space, "(" or "[", so the inch mark in
    // `5" disk` hides nothing.
    bool opens = closing && (i == 0 || mt::is_white_space(chars[i - 1]) || chars[i - 1] == U'(' ||
                             chars[i - 1] == U'[');
    if (opens) {
      size_t reach = std::min(chars.size(), i + 1 + kQuoteReach);
      size_t close = i + 1;
      while (close < reach && chars[close] != *closing) ++close;
      // An empty pair or a mark with no partner in reach falls through and is copied as it stands.
      if (close < reach && close > i + 1) {
        out += " <name> ";
        // `i` rests on the closing mark; the loop's own step moves past it.
        i = close;
        continue;
      }
    }
    mt::append_utf8(out, chars[i]);
  }
  return out;
}

// "[link]" and the like, with punctuation around them: the letters between the brackets.
std::optional<std::string> placeholder(std::string_view word) {
  // Stripped from the end one by one: "([link])." loses the dot, both round brackets and comes out
  // as "<link>".
  while (!word.empty() && std::string_view(",.):;").find(word.back()) != std::string_view::npos)
    word.remove_suffix(1);
  while (!word.empty() && word.front() == '(') word.remove_prefix(1);
  if (word.size() < 3) return std::nullopt;
  if ((word.front() != '[' && word.front() != '<') || (word.back() != ']' && word.back() != '>'))
    return std::nullopt;
  std::string_view letters = word.substr(1, word.size() - 2);
  if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return std::nullopt;
  return "<" + std::string(letters) + ">";
}

bool is_uuid(std::string_view w) {
  auto parts = split(w, '-');
  constexpr std::array<size_t, 5> kLengths = {8, 4, 4, 4, 12};
  if (parts.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (parts[i].size() != kLengths[i] || !all_hex(parts[i])) return false;
  return true;
}

// One separator inside a word isn't enough: "src/main" is no path, "src/app/main.cpp" is.
bool is_path(std::string_view w) {
  size_t n = mt::char_count(w);
  if (w.starts_with('/')) return true;
  if (n > 1 && (w.starts_with("~/") || w.starts_with("~\\") || w.starts_with("./"))) return true;
  if (n > 2 &&
      (w.starts_with("../") || (w.size() >= 3 && ((w[0] | 0x20) >= 'a' && (w[0] | 0x20) <= 'z') &&
                                w.substr(1, 2) == ":\\")))
    return true;
  return std::count(w.begin(), w.end(), '/') >= 2 || std::count(w.begin(), w.end(), '\\') >= 2;
}

bool is_hex_number(std::string_view w) {
  return w.size() > 2 && w.starts_with("0x") && all_hex(w.substr(2));
}

// A file name with line and column numbers after it loses them.
std::string_view without_positions(std::string_view w) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= w.size(); ++i) {
    if (i == w.size() || w[i] == ':' || w[i] == '(' || w[i] == ')') {
      if (i > start) pieces.push_back(w.substr(start, i - start));
      start = i + 1;
    }
  }
  // "main.cpp:12:5" falls into "main.cpp", "12" and "5" and returns the first. A word that starts
  // with a number, or has a later piece that is not a number, comes back whole.
  if (pieces.size() < 2 || all_digits(pieces[0])) return w;
  for (size_t i = 1; i < pieces.size(); ++i)
    if (!all_digits(pieces[i])) return w;
  return pieces[0];
}

void add_word_tokens(std::string_view word, std::vector<std::string>& tokens) {
  // Tested on the raw word, since the brackets that mark a placeholder are themselves punctuation.
  if (auto marked = placeholder(word)) {
    tokens.push_back(*marked);
    return;
  }
  std::string lowered = mt::to_lower(split_punctuation(word).core);
  std::string w;
  // Apostrophes are dropped, straight or curly, so both spellings of "can't" become "cant".
  for (size_t i = 0; i < lowered.size();) {
    size_t start = i;
    char32_t c = mt::next_char(lowered, i);
    if (c == U'\'' || c == U'\u2018' || c == U'\u2019') continue;
    w.append(lowered, start, i - start);
  }
  if (w.empty()) return;
  if (w.starts_with('<') && w.ends_with('>')) {
    tokens.push_back(w);
    return;
  }
  if (is_uuid(w)) {
    tokens.push_back("<id>");
    return;
  }
  // Must come before the path test: "2024/01/05" has two slashes and would otherwise become
  // "<path>".
  if (looks_like_time(w)) {
    tokens.push_back("<time>");
    return;
  }
  if (is_path(w)) {
    tokens.push_back("<path>");
    return;
  }
  if (is_hex_number(w)) {
    tokens.push_back("<hex>");
    return;
  }
  std::string_view rest = without_positions(w);
  // A negative number is kept whole at any length, as the split below would lose its minus sign.
  if (rest.size() >= 2 && rest.front() == '-' && all_digits(rest.substr(1))) {
    tokens.emplace_back(rest);
    return;
  }
  // Taken before this word adds tokens, so it holds for all its pieces: after "line", both numbers
  // of "12-14" become "<n>".
  bool counted = !tokens.empty() && std::find(kNumberContext.begin(), kNumberContext.end(),
                                              tokens.back()) != kNumberContext.end();
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    bool digits = all_digits(piece);
    bool has_digit = std::any_of(piece.begin(), piece.end(), ascii_digit);
    bool has_letter = std::any_of(piece.begin(), piece.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    // "404" stays and "1234567" becomes "<n>". Hex needs eight characters with both a digit and a
    // letter, so "deadbeef" stays a word and "3fa85f64" does not.
    if (digits && (piece.size() > 5 || counted))
      tokens.push_back("<n>");
    else if (!digits && piece.size() >= 8 && all_hex(piece) && has_digit && has_letter)
      tokens.push_back("<hex>");
    else
      tokens.push_back(piece);
    piece.clear();
  };
  for (size_t i = 0; i < rest.size();) {
    size_t start = i;
    char32_t c = mt::next_char(rest, i);
    if (secrets::is_alnum(c))
      piece.append(rest.substr(start, i - start));
    else
      flush();
  }
  flush();
}

}  // namespace

bool looks_like_time(std::string_view w) {
  while (!w.empty() && (w.back() == 'z' || w.back() == 'Z')) w.remove_suffix(1);
  // A combined stamp is judged half by half: "2024-05-01t10:30:15" needs a valid date before the
  // "t" and a valid clock time after it.
  if (size_t t = w.find_first_of("tT"); t != std::string_view::npos) {
    std::string_view before = w.substr(0, t), after = w.substr(t + 1);
    return !before.empty() && !after.empty() && looks_like_time(before) && looks_like_time(after);
  }
  for (char separator : {':', '-', '/', '.'}) {
    auto parts = split(w, separator);
    if (parts.size() < 2) continue;
    // Only the digits before a dot are checked, which lets the fraction in "10:30:15.250" pass.
    bool numeric = std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
      return all_digits(part.substr(0, part.find('.')));
    });
    if (!numeric) continue;
    if (separator == ':') {
      if ((parts.size() == 2 || parts.size() == 3) && parts[0].size() <= 2 && parts[1].size() == 2)
        return true;
      continue;
    }
    if (parts.size() != 3) continue;
    bool short_or_long = std::any_of(parts.begin(), parts.end(), [](std::string_view part) {
      return part.size() == 2 || part.size() == 4;
    });
    bool bounded = std::all_of(parts.begin(), parts.end(),
                               [](std::string_view part) { return part.size() <= 4; });
    // With dots, the first or last part must have four digits: "01.05.2024" is a date, the version
    // "10.15.7" is not.
    bool year = separator != '.' || parts[0].size() == 4 || parts[2].size() == 4;
    if (short_or_long && bounded && year) return true;
  }
  return false;
}

std::string signature(std::string_view text) {
  const std::string named = mark_names(mt::first_chars(text, kInputLimit));
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < named.size() && tokens.size() < kSignatureTokens) {
    size_t next = i;
    if (mt::is_white_space(mt::next_char(named, next))) {
      i = next;
      continue;
    }
    size_t end = next;
    while (end < named.size()) {
      size_t after = end;
      if (mt::is_white_space(mt::next_char(named, after))) break;
      end = after;
    }
    add_word_tokens(std::string_view(named).substr(i, end - i), tokens);
    i = end;
  }
  // One word can add several tokens after the loop's check, so the list may overshoot the limit.
  if (tokens.size() > kSignatureTokens) tokens.resize(kSignatureTokens);
  std::string out;
  const std::string* before = nullptr;
  for (const std::string& token : tokens) {
    // Only neighbouring equal placeholders collapse, so the number of paths in a row doesn't
    // change the fingerprint; repeated plain words stay.
    if (before && token == *before && token.starts_with('<')) continue;
    if (!out.empty()) out += ' ';
    out += token;
    before = &token;
  }
  return out;
}

}  // namespace error_whisper::text
