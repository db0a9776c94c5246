#pragma once
// Where the sign-in mode sends its requests: Google's OAuth 2.0 and OpenID Connect endpoints, or,
// for tests, a service on 127.0.0.1 that takes their place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "google_auth/auth_error.hpp"
#include "google_auth/provider_client.hpp"
#include "google_auth/web_address.hpp"

namespace google_auth {

struct Endpoints {
  std::string authorization;
  std::string token;
  std::string userinfo;
  std::string key_set;  // the JWK set of the keys that sign ID tokens
  std::string revocation;
  std::vector<std::string> issuers;  // an ID token's `iss` must equal one of them exactly
  std::optional<std::string> test_origin;

  static Endpoints google();

  // The endpoints under "http://127.0.0.1:PORT" for an origin of exactly that form (an explicit
  // port other than 80, at most a single "/" after it, nothing else); else invalid_request,
  // "origin".
  static AuthResult<Endpoints> loopback(std::string_view test_origin);

  // The HTTP client of one operation: https only with Google's endpoints, no proxy at all with
  // the test endpoints.
  AuthResult<ProviderClient> http() const;

  // Whether a profile picture may be fetched from the address: never with a user, a password or
  // a fragment; under the test origin with the test endpoints; else https, no port, and a host
  // under Google's picture domain.
  bool avatar_allowed(const WebAddress& address) const;
};

}  // namespace google_auth
