/*
 * Builds the answers a sign-in gets from an OAuth provider and takes apart the URLs and form
 * bodies it sends. Claims become an ID token by way of to_json, id_token and sign, and the RSA key
 * that signs them is the one key_set publishes under the same kid. script_sign_in loads the
 * answers into the HTTP fake, so it has to run before the code under test asks for them. For the
 * browser's side, AuthorizationRequest::parse splits the URL, redirect_port finds the callback,
 * and return_to_callback sends a request there.
 */
#include "support/fake_oauth_provider.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// OpenSSL allocates the number because the pointer starts as null, so it has to be freed here.
// BN_num_bytes gives the shortest length, so the result has no leading zero bytes.
std::string big_endian(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) throw std::runtime_error("no key number");
  std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns '+' into a space and %XX into one byte: "a%2Fb+c" becomes "a/b c", as 2 * 16 + 15 is 47,
// the code of '/'. A '%' without two hex digits after it stays as it is, so "100%" comes back
// unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string base64url(std::string_view bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Older bits fall off the top of the 32-bit buffer without harm, since at most 12 low bits are
    // still to be read at this point.
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  // Pads the leftover 2 or 4 bits with zero bits on the right and adds no '='. The single byte "M"
  // (77) gives 77 >> 2 = 19, 'T', and then (77 << 4) & 0x3F = 16, 'Q', so "TQ".
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Defined here so that the header needs no OpenSSL types. EVP_PKEY_free accepts null, so a
// constructor that throws after a failed generation still cleans up.
struct RsaKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

RsaKey::RsaKey(int bits) : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (!key_->pkey) throw std::runtime_error("RSA key generation failed");
}

// Defaulted here rather than in the header because unique_ptr needs the complete Key to delete it.
RsaKey::~RsaKey() = default;

std::string RsaKey::modulus() const {
  return base64url(big_endian(key_->pkey, OSSL_PKEY_PARAM_RSA_N));
}

// With the exponent 65537, the bytes 01 00 01, this is "AQAB".
std::string RsaKey::exponent() const {
  return base64url(big_endian(key_->pkey, OSSL_PKEY_PARAM_RSA_E));
}

// Sets no padding, so OpenSSL's default for RSA keys applies, PKCS#1 v1.5, which is what RS256
// calls for. The result is raw bytes; callers encode it themselves.
std::string RsaKey::sign(std::string_view input) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  size_t length = 0;
  std::string signature;
  // The first EVP_DigestSign has a null output and only asks for the size, 256 bytes for a
  // 2048-bit key; the second one writes the signature.
  if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
      EVP_DigestSign(context, nullptr, &length,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1) {
    signature.resize(length);
    if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
      signature.clear();
    signature.resize(length);
  }
  EVP_MD_CTX_free(context);
  if (signature.empty()) throw std::runtime_error("signing failed");
  return signature;
}

nlohmann::json RsaKey::jwk(std::string_view kid) const {
  return {{"kty", "RSA"},   {"kid", kid},     {"use", "sig"},
          {"alg", "RS256"}, {"n", modulus()}, {"e", exponent()}};
}

nlohmann::json Claims::to_json() const {
  return {{"iss", issuer},  {"aud", client_id}, {"azp", client_id},  {"sub", subject},
          {"nonce", nonce}, {"iat", issued_at}, {"exp", expires_at}, {"email", "ann@example.com"}};
}

FakeOAuthProvider::FakeOAuthProvider() = default;

nlohmann::json FakeOAuthProvider::key_set() const {
  return {{"keys", nlohmann::json::array({key_.jwk(kKeyId)})}};
}

std::string FakeOAuthProvider::sign(std::string_view header_json,
                                    std::string_view payload_json) const {
  // The signature covers the encoded texts with the dot between them, not the JSON. Neither text
  // is parsed, so a test can sign a header or payload that is not valid JSON.
  std::string input = base64url(header_json) + "." + base64url(payload_json);
  return input + "." + base64url(key_.sign(input));
}

std::string FakeOAuthProvider::id_token(const nlohmann::json& payload) const {
  const nlohmann::json header = {{"alg", "RS256"}, {"kid", kKeyId}, {"typ", "JWT"}};
  return sign(header.dump(), payload.dump());
}

Claims FakeOAuthProvider::claims(std::string_view client_id, std::string_view nonce) const {
  Claims c;
  c.issuer = origin();
  c.client_id = std::string(client_id);
  c.nonce = std::string(nonce);
  // iat and exp are whole seconds since the Unix epoch, not milliseconds. A test that needs an
  // expired token changes these fields before to_json.
  c.issued_at = now_seconds();
  c.expires_at = c.issued_at + 3600;
  return c;
}

nlohmann::json FakeOAuthProvider::token_answer(const std::string& id_token) {
  return {{"access_token", "ya29.fake-access-token"},
          {"expires_in", 3599},
          {"id_token", id_token},
          {"refresh_token", "1//fake-refresh-token"},
          {"scope", "openid https://www.googleapis.com/auth/userinfo.email"},
          {"token_type", "Bearer"}};
}

nlohmann::json FakeOAuthProvider::userinfo() {
  // The subject comes from the default Claims and the email repeats the one in Claims::to_json, so
  // this answer agrees with the ID token. Change the email in both places.
  return {{"sub", Claims{}.subject}, {"email", "ann@example.com"}, {"email_verified", true},
          {"name", "Ann Example"},   {"given_name", "Ann"},        {"family_name", "Example"}};
}

void FakeOAuthProvider::script_sign_in(const nlohmann::json& token_answer,
                                       const nlohmann::json& userinfo) {
  server_.script("/token", ScriptedAnswer::json(200, token_answer.dump()));
  // The key set is always the provider's own, so a token signed with another RsaKey under the same
  // kid fails verification. Other paths, such as one for revocation, are left to the test to
  // script.
  server_.script("/jwks", ScriptedAnswer::json(200, key_set().dump()));
  server_.script("/userinfo", ScriptedAnswer::json(200, userinfo.dump()));
}

std::vector<RecordedRequest> FakeOAuthProvider::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
  return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays inside its name or value. "a=b=c&d"
// gives ("a", "b=c") and ("d", ""), as the first '=' divides a piece. An empty piece between two
// '&' gives a pair of empty strings, while a trailing '&' adds nothing.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    const size_t eq = piece.find('=');
    out.emplace_back(form_decode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1)));
  }
  return out;
}

std::optional<AuthorizationRequest> AuthorizationRequest::parse(std::string_view url) {
  const size_t mark = url.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  return AuthorizationRequest{std::string(url.substr(0, mark)), form_pairs(url.substr(mark + 1))};
}

// The first of several equal names wins. A parameter with an empty value looks the same as a
// missing one; search params to tell them apart.
std::string AuthorizationRequest::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return {};
}

uint16_t AuthorizationRequest::redirect_port() const {
  const std::string redirect = param("redirect_uri");
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!redirect.starts_with(kPrefix) || !redirect.ends_with("/")) return 0;
  const std::string digits = redirect.substr(kPrefix.size(), redirect.size() - kPrefix.size() - 1);
  // The limit of five digits keeps std::stoi from throwing on a number too large for int.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<uint16_t>(std::stoi(digits));
}

std::optional<HttpReply> return_to_callback(uint16_t port, std::string_view query,
                                            const std::vector<std::string>& header_lines,
                                            std::optional<std::string> host,
                                            std::string_view method) {
  // The query and the header lines go out exactly as given, so the caller does any
  // percent-encoding.
  std::string text = std::string(method) + " /?" + std::string(query) + " HTTP/1.1\r\n";
  text += "Host: " + host.value_or("127.0.0.1:" + std::to_string(port)) + "\r\n";
  for (const auto& line : header_lines) text += line + "\r\n";
  text += "\r\n";
  // A reply to HEAD may announce a Content-Length but has no body, so exchange must not wait for
  // one.
  return exchange(port, text, method == "HEAD");
}

}  // namespace testing_support
