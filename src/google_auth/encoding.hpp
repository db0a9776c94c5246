#pragma once
// The two encodings the sign-in speaks: base64url without padding (tokens, the challenge, the
// parts of an ID token) and application/x-www-form-urlencoded (the authorization URL, request
// bodies and the browser's callback query).

#include <optional>
#include <string>
#include <string_view>

namespace google_auth {

namespace base64url {
// The URL-safe alphabet, no padding.
std::string encode(std::string_view bytes);
// Strict: the URL-safe alphabet only, no padding, and no stray bits in the last character, so a
// text decodes only when it is the one encoding of its bytes. None on any fault.
std::optional<std::string> decode(std::string_view text);
}  // namespace base64url

namespace form {
// ASCII letters, digits and "*-._" as they are, a space as "+", every other byte as %XX.
std::string encode(std::string_view text);
// "name=value" of both encoded.
std::string pair(std::string_view name, std::string_view value);
// "+" becomes a space, then %XX becomes that byte (another "%" stays as it is), then bytes that
// are not UTF-8 become U+FFFD.
std::string decode(std::string_view text);
}  // namespace form

}  // namespace google_auth
