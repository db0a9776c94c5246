#pragma once
// The revocation of a Google token that the desktop app holds.

#include <optional>
#include <stop_token>
#include <string>

#include "google_auth/auth_error.hpp"
#include "google_auth/endpoints.hpp"

namespace google_auth {

inline constexpr size_t kMaxRevocationAnswerBytes = 65'536;

// Whether Google reported the token as already revoked. The token (empty when missing) must be
// 1 to 4,096 bytes of visible ASCII, else invalid_request, "token", and nothing is sent. Google's
// refusal is only ever revocation_failed, "status"; its own words are not passed on.
AuthResult<bool> revoke(const Endpoints& endpoints, const std::optional<std::string>& token,
                        std::stop_token stop = {});

}  // namespace google_auth
