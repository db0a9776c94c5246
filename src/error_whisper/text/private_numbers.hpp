#pragma once
// The card numbers, IBANs and one-time codes of a text, found by their shape: what a dialog's
// text must never carry into the journal or to the model.

#include <cstddef>
#include <string_view>
#include <vector>

namespace error_whisper::text {

enum class SecretKind { card, iban, code };

// One secret, as byte offsets into the text.
struct Secret {
  SecretKind kind = SecretKind::code;
  size_t start = 0;
  size_t end = 0;
  bool operator==(const Secret&) const = default;
};

// The card numbers, IBANs and one-time codes of the screen reading's finder (`look::redact`), as
// byte ranges sorted by start, none overlapping the one kept before it.
std::vector<Secret> find_secrets(std::string_view text);

}  // namespace error_whisper::text
