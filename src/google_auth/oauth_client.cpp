/*
 * Makes a client from an id and an optional secret, holding both to one character and length rule,
 * so either failure gives the same "client" reason.
 */
#include "google_auth/oauth_client.hpp"

#include "models/text.hpp"

namespace google_auth {

namespace {

bool is_client_text(std::string_view text) {
  return models::text::is_ascii_identifier(text, "-._~", 1, 256);
}

}  // namespace

AuthResult<OAuthClient> OAuthClient::make(std::string_view id,
                                          const std::optional<std::string>& secret) {
  if (!is_client_text(id) || (secret && !is_client_text(*secret)))
    return fail(ErrorCode::invalid_request, "client");
  return OAuthClient{std::string(id), secret};
}

}  // namespace google_auth
