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

// Cards are Luhn-valid runs of 13 to 19 digits (single blanks or hyphens may group them), IBANs
// runs of two capital letters, two check digits and 11 to 30 more letters and digits (groups of
// four may be spaced) that pass the mod-97 check, codes runs of 3 to 8 digits with a word such as
// "code", "pin" or "verify" within 48 characters before or 24 after. Sorted by start; none
// overlaps the one kept before it.
std::vector<Secret> find_secrets(std::string_view text);

}  // namespace error_whisper::text
