#include "error_whisper/text/private_numbers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "models/text.hpp"

namespace error_whisper::text {

namespace {

constexpr std::array<std::string_view, 12> kCodeWords = {
    "code",         "passcode", "otp",      "pin", "cvv", "cvc",
    "verification", "verify",   "one-time", "2fa", "mfa", "authenticator"};
constexpr size_t kCodeBefore = 48;
constexpr size_t kCodeAfter = 24;

bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool alnum(char c) {
  return models::text::is_ascii_alnum(c);
}
// A run begins here: nothing of a word stands right before it.
bool starts_run(std::string_view s, size_t i) {
  return i == 0 || !alnum(s[i - 1]);
}
bool ends_run(std::string_view s, size_t end) {
  return end >= s.size() || !alnum(s[end]);
}

bool luhn(const std::string& digits) {
  int sum = 0;
  bool twice = false;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool mod97(std::string_view compact) {
  std::string moved(compact.substr(4));
  moved += compact.substr(0, 4);
  int rest = 0;
  for (char c : moved) {
    int value = digit(c) ? c - '0' : c - 'A' + 10;
    rest = value >= 10 ? (rest * 100 + value) % 97 : (rest * 10 + value) % 97;
  }
  return rest == 1;
}

// A card number starting at i: digit groups joined by single blanks or hyphens.
std::optional<size_t> card_at(std::string_view s, size_t i) {
  std::string digits;
  size_t end = i;
  size_t j = i;
  while (j < s.size()) {
    if (digit(s[j])) {
      digits += s[j++];
      end = j;
      continue;
    }
    if ((s[j] == ' ' || s[j] == '-') && j + 1 < s.size() && digit(s[j + 1]) && j > i &&
        digit(s[j - 1])) {
      ++j;
      continue;
    }
    break;
  }
  if (digits.size() < 13 || digits.size() > 19 || !ends_run(s, end) || !luhn(digits))
    return std::nullopt;
  return end;
}

// An IBAN starting at i; the longest run that passes its check, cut back at group blanks.
std::optional<size_t> iban_at(std::string_view s, size_t i) {
  if (i + 4 > s.size() || !upper(s[i]) || !upper(s[i + 1]) || !digit(s[i + 2]) || !digit(s[i + 3]))
    return std::nullopt;
  std::string compact(s.substr(i, 4));
  std::vector<std::pair<size_t, size_t>> cuts;  // (end offset, compact length) at group ends
  size_t j = i + 4;
  while (j < s.size() && compact.size() < 34) {
    if (upper(s[j]) || digit(s[j])) {
      compact += s[j++];
      continue;
    }
    if (s[j] == ' ' && j + 1 < s.size() && (upper(s[j + 1]) || digit(s[j + 1]))) {
      cuts.emplace_back(j, compact.size());
      ++j;
      continue;
    }
    break;
  }
  cuts.emplace_back(j, compact.size());
  for (size_t k = cuts.size(); k-- > 0;) {
    auto [end, length] = cuts[k];
    if (length < 15) break;
    if (ends_run(s, end) && mod97(std::string_view(compact).substr(0, length))) return end;
  }
  return std::nullopt;
}

bool near_code_word(std::string_view s, size_t start, size_t end) {
  size_t from = start > kCodeBefore ? start - kCodeBefore : 0;
  size_t to = std::min(s.size(), end + kCodeAfter);
  std::string around = models::text::to_lower_ascii(s.substr(from, to - from));
  return std::any_of(kCodeWords.begin(), kCodeWords.end(),
                     [&](std::string_view word) { return around.find(word) != std::string::npos; });
}

}  // namespace

std::vector<Secret> find_secrets(std::string_view s) {
  std::vector<Secret> found;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!starts_run(s, i)) continue;
    if (digit(s[i])) {
      if (auto end = card_at(s, i)) {
        found.push_back({SecretKind::card, i, *end});
        continue;
      }
      size_t end = i;
      while (end < s.size() && digit(s[end])) ++end;
      if (end - i >= 3 && end - i <= 8 && ends_run(s, end) && near_code_word(s, i, end))
        found.push_back({SecretKind::code, i, end});
    } else if (auto end = iban_at(s, i)) {
      found.push_back({SecretKind::iban, i, *end});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Secret& a, const Secret& b) { return a.start < b.start; });
  std::vector<Secret> kept;
  for (const Secret& secret : found)
    if (kept.empty() || secret.start >= kept.back().end) kept.push_back(secret);
  return kept;
}

}  // namespace error_whisper::text
