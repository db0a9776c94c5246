#include "error_whisper/text/private_numbers.hpp"

#include <algorithm>
#include <string>

#include "look/redact.hpp"

namespace error_whisper::text {

namespace {

// The unit separator: to the finder like a line feed in every way but one, as it is no white space.
constexpr char kLineApart = '\x1f';

SecretKind kind_of(look::redact::Kind kind) {
  switch (kind) {
    case look::redact::Kind::Card:
      return SecretKind::card;
    case look::redact::Kind::Iban:
      return SecretKind::iban;
    case look::redact::Kind::Code:
      break;
  }
  return SecretKind::code;
}

}  // namespace

// A dialog's text is screened by the same finder as every other text read from the screen, so
// what the veil and the screen reading hide is hidden from the journal too.
std::vector<Secret> find_secrets(std::string_view text, Lines lines) {
  // For lines apart, the finder reads each line feed as another byte that is neither white space,
  // a letter, a digit nor a separator of digits: it still ends every word, number and run as
  // before, but the look for the word before a code word stops at it. Offsets stay the same.
  std::string separated;
  if (lines == Lines::apart && text.contains('\n')) {
    separated.assign(text);
    std::replace(separated.begin(), separated.end(), '\n', kLineApart);
    text = separated;
  }
  std::vector<Secret> found;
  for (const look::redact::Secret& secret : look::redact::find(text))
    found.push_back(Secret{kind_of(secret.kind), secret.start, secret.end});
  return found;
}

}  // namespace error_whisper::text
