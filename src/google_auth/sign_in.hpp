#pragma once
// The sign-in: an OAuth 2.0 authorization code grant with PKCE (S256) and OpenID Connect, run by
// a native app with a loopback redirect. It goes in two stages. The preparation binds the
// callback listener and makes the authorization URL, which the driver writes as the
// authorization line; `finish` then serves the browser's return, exchanges the code, checks the
// ID token, reads the profile and shows the browser its page.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "google_auth/auth_error.hpp"
#include "google_auth/crypto.hpp"
#include "google_auth/endpoints.hpp"
#include "google_auth/loopback.hpp"
#include "google_auth/oauth_client.hpp"
#include "google_auth/profile.hpp"

namespace google_auth {

struct SignedIn {
  Profile profile;
  std::optional<std::string> refresh_token;
  std::string scope;  // empty when Google named none
};

// {ok: true, profile, refreshToken (or null), scope, type: "result"}.
models::json::Sorted signed_in_line(const SignedIn& signed_in);

inline constexpr size_t kMaxTokenAnswerBytes = 65'536;
inline constexpr size_t kMaxKeySetBytes = 65'536;

class SignIn {
 public:
  // Binds the listener (network, "loopback"), makes the state, the nonce and the PKCE verifier
  // (invalid_request, "random") and the authorization URL (invalid_request, "endpoint"; "http"
  // when the digest of the challenge cannot be made). Nothing is served yet.
  static AuthResult<SignIn> prepare(const Endpoints& endpoints, const OAuthClient& client,
                                    uint32_t timeout_seconds, Crypto crypto);

  SignIn(SignIn&&) = default;
  SignIn& operator=(SignIn&&) = default;
  ~SignIn();

  const std::string& authorization_url() const { return authorization_url_; }

  // The rest of the sign-in; call once. A stop (the desktop app went away) abandons it where it
  // stands: pending requests are dropped, the browser gets no result page, and what comes back
  // is only a failure for the caller to drop.
  AuthResult<SignedIn> finish(std::stop_token stop);

 private:
  SignIn() = default;
  AuthResult<SignedIn> exchange(const Params& params, std::stop_token stop) const;
  AuthResult<std::string> checked_code(const Params& params) const;

  Endpoints endpoints_;
  OAuthClient client_;
  uint32_t timeout_seconds_ = 300;
  std::optional<Crypto> crypto_;
  std::unique_ptr<CallbackServer> server_;
  std::string redirect_uri_;
  std::string state_;
  std::string nonce_;
  std::string verifier_;
  std::string authorization_url_;
};

}  // namespace google_auth
