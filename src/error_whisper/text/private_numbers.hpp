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

// How the lines of a text stand to each other.
enum class Lines {
  // One text: the word that ends a line may cancel a code word that begins the next.
  joined,
  // Separate texts joined by line feeds (a dialog's title and lines): a line feed ends the word
  // before a code word, as the start of a text does, so no line cancels a code in the next.
  apart,
};

// The card numbers, IBANs and one-time codes of the screen reading's finder (`look::redact`), as
// byte ranges sorted by start, none overlapping the one kept before it.
std::vector<Secret> find_secrets(std::string_view text, Lines lines = Lines::joined);

}  // namespace error_whisper::text
