#pragma once
// The secrets of one sign-in (state, nonce and the PKCE verifier) and the comparison that checks
// them when they come back.

#include <string>
#include <string_view>

#include "google_auth/auth_error.hpp"
#include "google_auth/crypto.hpp"

namespace google_auth {

// 32 bytes from the kernel's random source in base64url (43 characters); invalid_request,
// "random" when the source fails.
AuthResult<std::string> random_token();

// The S256 challenge of a PKCE verifier: its SHA-256 digest in base64url (43 characters). None
// when the digest cannot be made.
std::optional<std::string> pkce_challenge(const Crypto& crypto, std::string_view verifier);

// Whether the texts are equal, looking at every byte of a text of the expected length whatever
// the earlier bytes were, so that the time taken tells nothing of how much of a guess was right.
bool same_secret(std::string_view given, std::string_view expected);

}  // namespace google_auth
