#pragma once
// The OAuth 2.0 client that signs in: its id, and its secret for clients that have one. Both come
// from the request line and go into URLs and form bodies, so only a plain set of characters is
// accepted.

#include <optional>
#include <string>
#include <string_view>

#include "google_auth/auth_error.hpp"

namespace google_auth {

struct OAuthClient {
  std::string id;
  std::optional<std::string> secret;

  // The id (empty when the request had none) must be 1 to 256 letters, digits, "-", ".", "_" or
  // "~"; so must a secret that is given (an empty one is refused, a missing one is fine). Else
  // invalid_request, "client"; the id is checked first.
  static AuthResult<OAuthClient> make(std::string_view id,
                                      const std::optional<std::string>& secret);
};

}  // namespace google_auth
