#pragma once
// Random identifiers and Base64.

#include <optional>
#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace models {

// A random version-4 UUID, 36 lower-case characters with hyphens. When the random source fails
// it gives the all-zero UUID (with its version bits); code that can refuse uses `try_new_uuid`.
std::string new_uuid();
// The same, or 503 "Could not draw random bytes for a new id." when the random source fails, so
// that two records never share a made-up id.
Result<std::string> try_new_uuid();

// True for a UUID in any standard text form: hyphenated, 32 plain hex digits, braced
// ("{...}") or the URN form ("urn:uuid:..."); hex digits in either case.
bool parses_as_uuid(std::string_view s);

// `n` bytes from the system's random source (OpenSSL); empty only if the source failed.
std::string random_bytes(size_t n);
// `n` random characters from a to z, A to Z and 0 to 9.
std::string random_alphanumeric(size_t n);
// Lower-case hexadecimal of the bytes.
std::string to_hex(std::string_view bytes);

namespace base64 {
// Standard alphabet with "=" padding.
std::string encode(std::string_view bytes);
// Strict: standard alphabet, padding required where the length needs it, no stray bits in the
// last character, no white space. None on any fault.
std::optional<std::string> decode(std::string_view text);
// The decoded length a valid text would have, from its length and padding alone.
size_t decoded_length(std::string_view text);
}  // namespace base64

}  // namespace models
