/*
 * Makes the random values and the PKCE challenge of a sign-in, and compares a returned secret with
 * the expected one.
 */
#include "google_auth/secrets.hpp"

#include "google_auth/encoding.hpp"
#include "models/ids.hpp"

namespace google_auth {

AuthResult<std::string> random_token() {
  const std::string bytes = models::random_bytes(32);
  if (bytes.size() != 32) return fail(ErrorCode::invalid_request, "random");
  return base64url::encode(bytes);
}

std::optional<std::string> pkce_challenge(const Crypto& crypto, std::string_view verifier) {
  // Hashes the verifier's text as it is later sent, not the 32 bytes behind it.
  auto digest = crypto.sha256(verifier);
  if (!digest) return std::nullopt;
  return base64url::encode(*digest);
}

bool same_secret(std::string_view given, std::string_view expected) {
  // Lengths may differ early, as the length itself is no secret.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

}  // namespace google_auth
