// The secret finder over any text: its findings lie in the text, in order and apart, and each is
// what its kind says (a card passes the Luhn check with 13 to 19 digits and a first digit of 2 to
// 6; an IBAN passes its check digits with 15 to 34 characters; a code has 3 to 8 digits); the
// mask puts exactly one marker in place of each and counts them by kind.
#include <cstdint>
#include <string>
#include <string_view>

#include "look/redact.hpp"
#include "property.hpp"

namespace {

using look::redact::Kind;

std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

bool luhn(const std::string& d) {
  int sum = 0;
  for (size_t k = 0; k < d.size(); ++k) {
    int v = d[d.size() - 1 - k] - '0';
    if (k % 2) v = v * 2 > 9 ? v * 2 - 9 : v * 2;
    sum += v;
  }
  return sum % 10 == 0;
}

bool iban(std::string_view s) {
  std::string chars;
  for (char c : s)
    if (c != ' ') chars.push_back(c);
  if (chars.size() < 15 || chars.size() > 34) return false;
  const std::string moved = chars.substr(4) + chars.substr(0, 4);
  int r = 0;
  for (char c : moved) {
    if (c >= '0' && c <= '9')
      r = (r * 10 + (c - '0')) % 97;
    else if (c >= 'A' && c <= 'Z')
      r = (r * 100 + (c - 'A' + 10)) % 97;
    else
      return false;
  }
  return r == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto secrets = look::redact::find(text);
  size_t last_end = 0;
  look::redact::Counts counts;
  std::string expected;
  for (const auto& s : secrets) {
    fuzz::check(s.start >= last_end && s.start < s.end && s.end <= text.size(),
                "findings lie in the text, in order and apart");
    const std::string_view part = text.substr(s.start, s.end - s.start);
    const std::string d = digits_of(part);
    switch (s.kind) {
      case Kind::Card:
        fuzz::check(d.size() >= 13 && d.size() <= 19 && d[0] >= '2' && d[0] <= '6' && luhn(d),
                    "a card passes the Luhn check");
        break;
      case Kind::Iban:
        fuzz::check(iban(part), "an IBAN passes its check digits");
        break;
      case Kind::Code:
        fuzz::check(d.size() >= 3 && d.size() <= 8, "a code has 3 to 8 digits");
        break;
    }
    expected.append(text.substr(last_end, s.start - last_end));
    expected.append(look::redact::marker(s.kind));
    counts.add(s.kind);
    last_end = s.end;
  }
  expected.append(text.substr(last_end));
  const auto masked = look::redact::mask(text);
  fuzz::check(masked.text == expected, "the mask puts one marker in place of each finding");
  fuzz::check(masked.counts == counts, "the mask counts its markers by kind");
  return 0;
}
