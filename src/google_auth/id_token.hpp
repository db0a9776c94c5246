#pragma once
// Google's ID token, checked completely and locally before the mode trusts the identity in it:
// a JWS signed with RS256 under a key of the set just fetched, for this client, with the nonce
// this sign-in sent, from an accepted issuer, and current by the clock.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "google_auth/auth_error.hpp"
#include "models/json.hpp"

namespace google_auth {

// The three parts of a compact JWS: the header and the payload read as JSON, the signature's
// bytes, and the signing input (header and payload parts as they stand in the token).
struct IdTokenParts {
  models::json::Value header;
  models::json::Value payload;
  std::string signature;
  std::string signing_input;
};

// Exactly three parts separated by "."; each in strict base64url; the first two one JSON value
// each. Else invalid_id_token, "format".
AuthResult<IdTokenParts> read_id_token(std::string_view token);

// Verifies an RSASSA-PKCS1-v1_5 SHA-256 signature of `input` under (modulus, exponent), both
// unsigned big-endian bytes without leading zeros.
using Rs256Verifier = std::function<bool(std::string_view modulus, std::string_view exponent,
                                         std::string_view input, std::string_view signature)>;

// What the token must name.
struct TokenExpectations {
  std::string_view client_id;
  std::string_view nonce;
  std::span<const std::string> issuers;
};

// The moduli a signing key may have, in bits.
inline constexpr size_t kMinModulusBits = 2048;
inline constexpr size_t kMaxModulusBits = 8192;

// The token's subject, or invalid_id_token with the reason of the first check that failed.
// `now` is in whole seconds since the epoch; `exp` and `iat` allow 60 seconds either way.
AuthResult<std::string> validate_id_token(std::string_view token,
                                          const models::json::Value& key_set,
                                          const TokenExpectations& expected, uint64_t now,
                                          const Rs256Verifier& verify);

// Whole seconds since the Unix epoch by the real-time clock; 0 before the epoch.
uint64_t now_seconds();

}  // namespace google_auth
