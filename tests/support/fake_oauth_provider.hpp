#pragma once
// A stand-in for Google's OAuth 2.0 and OpenID Connect service on 127.0.0.1: the token, key-set
// (JWKS), userinfo and revocation endpoints of a test origin, answering as scripted and recording
// every request exactly as received. It holds an RSA key and signs ID tokens with it, so tests
// can hand the sign-in tokens that verify and tokens that are wrong in one chosen way. The test
// plays the browser: it reads the authorization URL, and returns to the sign-in's callback.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_model_service.hpp"
#include "support/http_client.hpp"

namespace testing_support {

std::string base64url(std::string_view bytes);
std::string sha256(std::string_view bytes);

// An RSA key pair that signs test tokens.
class RsaKey {
 public:
  explicit RsaKey(int bits = 2048);
  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  // The public numbers, big-endian, in base64url.
  std::string modulus() const;
  std::string exponent() const;
  // The RS256 signature (RSASSA-PKCS1-v1_5 with SHA-256) of the bytes.
  std::string sign(std::string_view input) const;
  // The public key as a JWK {kty, kid, use, alg, n, e}.
  nlohmann::json jwk(std::string_view kid) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// What a sign-in's ID token says, filled in as a valid token for the client and nonce.
struct Claims {
  std::string issuer;
  std::string client_id;
  std::string nonce;
  std::string subject = "fake-subject-0001";
  int64_t issued_at = 0;
  int64_t expires_at = 0;
  nlohmann::json to_json() const;
};

class FakeOAuthProvider {
 public:
  static constexpr const char* kKeyId = "fake-key-1";

  FakeOAuthProvider();

  std::string origin() const { return server_.origin(); }
  uint16_t port() const { return server_.port(); }
  FakeModelService& server() { return server_; }
  const RsaKey& key() const { return key_; }

  // {"keys": [the provider's key]}.
  nlohmann::json key_set() const;
  // A compact JWS of the header and payload texts, signed with the provider's key.
  std::string sign(std::string_view header_json, std::string_view payload_json) const;
  // An ID token with the header {"alg": "RS256", "kid": kKeyId, "typ": "JWT"}.
  std::string id_token(const nlohmann::json& payload) const;
  // Valid claims for this origin, the client and the nonce, issued now for an hour.
  Claims claims(std::string_view client_id, std::string_view nonce) const;

  // The default answers of a sign-in that succeeds: the token answer carrying the ID token, and
  // the userinfo of the default subject. Tests change members of them as they need.
  static nlohmann::json token_answer(const std::string& id_token);
  static nlohmann::json userinfo();
  // Scripts the token endpoint with the answer (status 200), the key set and the userinfo.
  void script_sign_in(const nlohmann::json& token_answer,
                      const nlohmann::json& userinfo = FakeOAuthProvider::userinfo());

  std::vector<RecordedRequest> requests_to(std::string_view path) const;

 private:
  FakeModelService server_;
  RsaKey key_;
};

// The authorization URL as the browser reads it: the endpoint and its decoded parameters in order.
struct AuthorizationRequest {
  std::string endpoint;
  std::vector<std::pair<std::string, std::string>> params;

  static std::optional<AuthorizationRequest> parse(std::string_view url);
  // The value of the parameter, empty when it is missing.
  std::string param(std::string_view name) const;
  // The port of the redirect URI "http://127.0.0.1:PORT/"; 0 when it is not of that form.
  uint16_t redirect_port() const;
};

// x-www-form-urlencoded "a=b&c=d" as (name, value) pairs in order.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text);

// The browser's return to the callback: GET "/?query" with the given Host (the redirect URI's own
// when none) and header lines.
std::optional<HttpReply> return_to_callback(uint16_t port, std::string_view query,
                                            const std::vector<std::string>& header_lines = {},
                                            std::optional<std::string> host = std::nullopt,
                                            std::string_view method = "GET");

}  // namespace testing_support
