/*
 * Finds card numbers, IBANs and one-time codes in text with three separate scans and puts a fixed
 * marker in place of each. The scans append byte ranges to one list; find sorts it and drops
 * overlaps, and mask then copies the text in one pass that depends on that order. The card and
 * code scans both read grouped digits through digit_run, and the word boundary tests keep them
 * from starting inside a longer word.
 */
#include "look/redact.hpp"

#include <algorithm>
#include <array>

namespace look::redact {

namespace {

constexpr size_t kMaxCardDigits = 19;
constexpr size_t kMinCardDigits = 13;
constexpr size_t kMaxIbanChars = 34;
constexpr size_t kMinIbanChars = 15;
constexpr size_t kCodeWindow = 48;
constexpr size_t kMaxCodeDigits = 8;

// Compared with lower-cased text, so entries must be in lower case.
constexpr std::array<std::string_view, 14> kCodeWords = {
    "code", "codes",        "passcode", "otp",      "pin", "cvv", "cvv2",
    "cvc",  "verification", "verify",   "one-time", "2fa", "mfa", "authenticator"};
// A code word directly after one of these opens no window, so "zip code 90210" is left as it is
// unless another code word is near.
constexpr std::array<std::string_view, 10> kCancelling = {
    "zip", "post", "area", "exit", "dial", "error", "postal", "source", "status", "country"};

bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool letter(char c) {
  return upper(c) || (c >= 'a' && c <= 'z');
}
bool alnum(char c) {
  return digit(c) || letter(c);
}
// Bytes of non-ASCII characters are not alnum, so a digit right after an accented letter counts as
// a word start.
bool word_start(std::string_view t, size_t i) {
  return i == 0 || !alnum(t[i - 1]);
}
bool word_end(std::string_view t, size_t i) {
  return i >= t.size() || !alnum(t[i]);
}

struct Group {
  size_t start;
  size_t end;  // just past the last digit
};

// The groups of the digit run that starts at `i` (a digit): digits joined by one "-" or blank
// that a digit follows.
std::vector<Group> digit_run(std::string_view t, size_t i) {
  std::vector<Group> groups;
  while (true) {
    size_t start = i;
    while (i < t.size() && digit(t[i])) ++i;
    groups.push_back({start, i});
    // The separator is taken only with a digit behind it, so a run always ends on a digit, and two
    // blanks in a row split it into two runs.
    if (i + 1 < t.size() && (t[i] == '-' || t[i] == ' ') && digit(t[i + 1])) {
      ++i;
      continue;
    }
    return groups;
  }
}

// Expects digits only. Going from the right, every second digit is doubled, and taking 9 off a
// two-digit result equals adding its digits. For "18" the sum is 8 + 2 = 10, which passes.
bool luhn(const std::string& digits) {
  int sum = 0;
  bool doubled = false;
  for (size_t k = digits.size(); k-- > 0;) {
    int d = digits[k] - '0';
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

// Tries each group of a run as the start of a number and keeps the longest sequence of whole
// groups that passes. In "12 4111 1111 1111 1111" the start at 12 fails on its first digit, and
// the start at 4111 passes with 16 digits.
void find_cards(std::string_view t, std::vector<Secret>& out) {
  size_t i = 0;
  while (i < t.size()) {
    if (!digit(t[i]) || !word_start(t, i)) {
      ++i;
      continue;
    }
    const std::vector<Group> groups = digit_run(t, i);
    const size_t after = groups.back().end;
    if (word_end(t, after)) {
      size_t first = 0;
      while (first < groups.size()) {
        std::string digits;
        std::optional<size_t> passed;
        for (size_t g = first; g < groups.size(); ++g) {
          digits.append(t.substr(groups[g].start, groups[g].end - groups[g].start));
          if (digits.size() > kMaxCardDigits) break;
          if (digits.size() >= kMinCardDigits && digits[0] >= '2' && digits[0] <= '6' &&
              luhn(digits))
            passed = g;
        }
        if (passed) {
          out.push_back({groups[first].start, groups[*passed].end, Kind::Card});
          // Going on after the last group used lets a second number in the same run be found
          // without overlapping the first.
          first = *passed + 1;
        } else {
          ++first;
        }
      }
    }
    i = after;
  }
}

int letter_value(char c) {
  return c - 'A' + 10;
}

// Moves the first four characters to the end and takes the number modulo 97, with A as 10 up to Z
// as 35. A letter adds two decimal digits, hence the factor 100. Reducing at each step keeps the
// value at 9635 or less, so a long IBAN cannot overflow. The input needs at least four characters,
// all upper-case letters or digits.
bool iban_check(const std::string& s) {
  const std::string moved = s.substr(4) + s.substr(0, 4);
  int remainder = 0;
  for (char c : moved) {
    if (digit(c))
      remainder = (remainder * 10 + (c - '0')) % 97;
    else
      remainder = (remainder * 100 + letter_value(c)) % 97;
  }
  return remainder == 1;
}

void find_ibans(std::string_view t, std::vector<Secret>& out) {
  if (t.size() < 4) return;
  size_t i = 0;
  while (i + 4 <= t.size()) {
    if (!(word_start(t, i) && upper(t[i]) && upper(t[i + 1]) && digit(t[i + 2]) &&
          digit(t[i + 3]))) {
      ++i;
      continue;
    }
    // chars leaves the blanks out, and ends maps a character count back to a byte offset: in "GB82
    // WEST" the fifth character is W, and ends[4] is 6.
    std::string chars;
    std::vector<size_t> ends;  // the byte just after each collected character
    std::vector<bool> at_word_end;
    size_t j = i;
    while (j < t.size() && chars.size() < kMaxIbanChars) {
      const char c = t[j];
      if (upper(c) || digit(c)) {
        chars.push_back(c);
        ends.push_back(j + 1);
        at_word_end.push_back(word_end(t, j + 1));
        ++j;
      } else if (c == ' ' && !chars.empty() && j + 1 < t.size() &&
                 (upper(t[j + 1]) || digit(t[j + 1]))) {
        ++j;
      } else {
        break;
      }
    }
    std::optional<size_t> found;
    if (chars.size() >= kMinIbanChars) {
      // Goes from longest to shortest, so capitals or digits that follow the IBAN and were
      // collected with it are dropped again. Only lengths that end at a word end are tried.
      for (size_t len = chars.size(); len >= kMinIbanChars; --len) {
        if (!at_word_end[len - 1]) continue;
        const std::string candidate = chars.substr(0, len);
        if (!(upper(candidate[0]) && upper(candidate[1]) && digit(candidate[2]) &&
              digit(candidate[3])))
          continue;
        if (iban_check(candidate)) {
          found = ends[len - 1];
          break;
        }
      }
    }
    if (found) {
      out.push_back({i, *found, Kind::Iban});
      i = *found;
    } else {
      ++i;
    }
  }
}

// Moves a byte offset back to the start of the UTF-8 character that holds it.
size_t char_start(std::string_view t, size_t i) {
  while (i > 0 && i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
  return i;
}

void find_codes(std::string_view t, std::vector<Secret>& out) {
  // Only ASCII letters change, so the length stays the same and offsets found in lower hold for t
  // as well.
  std::string lower(t);
  for (char& c : lower)
    if (upper(c)) c = static_cast<char>(c - 'A' + 'a');
  struct Window {
    size_t start;
    size_t end;
    size_t shortest;
  };
  std::vector<Window> windows;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (!word_start(lower, i)) continue;
    for (std::string_view word : kCodeWords) {
      if (lower.compare(i, word.size(), word) != 0) continue;
      const size_t after = i + word.size();
      if (!word_end(lower, after)) continue;
      // The word before the match.
      size_t back = i;
      // Only white space may stand between the two words; after other punctuation, as in "zip:
      // code", the word before is taken as empty and cancels nothing.
      while (back > 0 &&
             (lower[back - 1] == ' ' || (lower[back - 1] >= '\t' && lower[back - 1] <= '\r')))
        --back;
      size_t begin = back;
      while (begin > 0 && alnum(lower[begin - 1])) --begin;
      const std::string_view before = std::string_view(lower).substr(begin, back - begin);
      if (std::ranges::find(kCancelling, before) != kCancelling.end()) continue;
      const bool three = word == "cvv" || word == "cvv2" || word == "cvc" ||
                         (word == "code" && before == "security");
      // The window reaches 48 bytes to each side of the code word, stopping at the ends of the
      // text. The test before the subtraction keeps the unsigned offset from wrapping.
      const size_t start = char_start(t, i >= kCodeWindow ? i - kCodeWindow : 0);
      const size_t end =
          after + kCodeWindow >= t.size() ? t.size() : char_start(t, after + kCodeWindow);
      windows.push_back({start, end, three ? size_t{3} : size_t{4}});
    }
  }
  // Windows of nearby code words may overlap and report the same digits twice; find drops the
  // repeat.
  for (const Window& w : windows) {
    size_t i = w.start;
    while (i < w.end) {
      if (!digit(t[i]) || !word_start(t, i)) {
        ++i;
        continue;
      }
      const std::vector<Group> groups = digit_run(t, i);
      const size_t after = groups.back().end;
      size_t digits = 0;
      for (const Group& g : groups) digits += g.end - g.start;
      // Two groups at most, so "123 456" counts as one six-digit code while a number in three
      // groups does not. Three digits are enough only after a card check word or "security code".
      if (groups.size() <= 2 && digits >= w.shortest && digits <= kMaxCodeDigits &&
          word_end(t, after))
        out.push_back({i, after, Kind::Code});
      i = after;
    }
  }
}

}  // namespace

void Counts::add(Kind kind) {
  switch (kind) {
    case Kind::Card:
      ++cards;
      break;
    case Kind::Iban:
      ++ibans;
      break;
    case Kind::Code:
      ++codes;
      break;
  }
}

Counts& Counts::operator+=(const Counts& other) {
  cards += other.cards;
  ibans += other.ibans;
  codes += other.codes;
  return *this;
}

std::string_view marker(Kind kind) {
  switch (kind) {
    case Kind::Card:
      return kCardMarker;
    case Kind::Iban:
      return kIbanMarker;
    case Kind::Code:
      break;
  }
  return kCodeMarker;
}

std::vector<Secret> find(std::string_view text) {
  std::vector<Secret> all;
  find_cards(text, all);
  find_ibans(text, all);
  find_codes(text, all);
  // Stable, so for equal ranges the order of the scans decides: a card comes before a code and
  // gives the marker.
  std::ranges::stable_sort(all, [](const Secret& a, const Secret& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  std::vector<Secret> kept;
  for (const Secret& s : all) {
    if (!kept.empty() && s.start < kept.back().end) continue;
    kept.push_back(s);
  }
  return kept;
}

Masked mask(std::string_view text) {
  Masked out;
  const std::vector<Secret> secrets = find(text);
  if (secrets.empty()) {
    out.text = std::string(text);
    return out;
  }
  // The end of the last secret copied past. Overlapping or unsorted ranges would make s.start - at
  // wrap.
  size_t at = 0;
  for (const Secret& s : secrets) {
    out.text.append(text.substr(at, s.start - at));
    out.text.append(marker(s.kind));
    out.counts.add(s.kind);
    at = s.end;
  }
  out.text.append(text.substr(at));
  return out;
}

}  // namespace look::redact
