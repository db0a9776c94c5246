#include "google_auth/endpoints.hpp"

#include "weburl/weburl.hpp"

namespace google_auth {

namespace {

// The domain under which Google serves profile pictures, with the dot before it.
constexpr std::string_view kPictureDomain = ".googleusercontent.com";

}  // namespace

Endpoints Endpoints::google() {
  return Endpoints{
      .authorization = "https://accounts.google.com/o/oauth2/v2/auth",
      .token = "https://oauth2.googleapis.com/token",
      .userinfo = "https://openidconnect.googleapis.com/v1/userinfo",
      .key_set = "https://www.googleapis.com/oauth2/v3/certs",
      .revocation = "https://oauth2.googleapis.com/revoke",
      .issuers = {"https://accounts.google.com", "accounts.google.com"},
      .test_origin = std::nullopt,
  };
}

AuthResult<Endpoints> Endpoints::loopback(std::string_view test_origin) {
  const auto refused = fail(ErrorCode::invalid_request, "origin");
  const std::string input = weburl::clean_input(test_origin);
  auto split = weburl::split_scheme(input);
  if (!split || split->scheme != "http") return refused;
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  // The default port is dropped in parsing, so port 80 counts as none named.
  if (!authority || authority->has_userinfo || authority->host != "127.0.0.1" || !authority->port)
    return refused;
  if (!(authority->after.empty() || authority->after == "/")) return refused;
  const std::string origin = "http://127.0.0.1:" + std::to_string(*authority->port);
  return Endpoints{
      .authorization = origin + "/authorize",
      .token = origin + "/token",
      .userinfo = origin + "/userinfo",
      .key_set = origin + "/jwks",
      .revocation = origin + "/revoke",
      .issuers = {origin},
      .test_origin = origin,
  };
}

AuthResult<ProviderClient> Endpoints::http() const {
  auto client = net::HttpClient::create();
  if (!client) return fail(ErrorCode::invalid_request, "http");
  const bool test = test_origin.has_value();
  return ProviderClient(std::move(client), /*https_only=*/!test, /*proxies=*/!test);
}

bool Endpoints::avatar_allowed(const WebAddress& address) const {
  if (address.has_userinfo || address.has_fragment) return false;
  if (test_origin) return address.text().starts_with(*test_origin + "/");
  return address.scheme == "https" && !address.port && address.host.ends_with(kPictureDomain);
}

}  // namespace google_auth
