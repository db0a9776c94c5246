#include "error_whisper/text/private_numbers.hpp"

#include "look/redact.hpp"

namespace error_whisper::text {

namespace {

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
std::vector<Secret> find_secrets(std::string_view text) {
  std::vector<Secret> found;
  for (const look::redact::Secret& secret : look::redact::find(text))
    found.push_back(Secret{kind_of(secret.kind), secret.start, secret.end});
  return found;
}

}  // namespace error_whisper::text
