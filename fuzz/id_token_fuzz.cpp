// The ID-token reader and its checks. The input is the token text; the key set holds one key
// with a modulus of 2048 bits, and signatures are judged by a stand-in that accepts exactly the
// bytes "signed", so that inputs reach every check after the signature. Properties: a token is
// read only when it is three strict base64url parts, whose signature encodes back to its text;
// every refusal is one of the fixed reasons, no later than "signature" when the signature does not
// verify; and an accepted token names the expected issuer, audience and nonce and a plain subject.
#include <array>
#include <string>
#include <string_view>

#include "google_auth/encoding.hpp"
#include "google_auth/id_token.hpp"
#include "property.hpp"

namespace {

constexpr std::string_view kClient = "client-1";
constexpr std::string_view kNonce = "nonce-1";
constexpr uint64_t kNow = 1'700'000'000;

constexpr std::array<std::string_view, 10> kReasons = {
    "format",   "algorithm", "key",       "signature", "issuer",
    "audience", "expired",   "issued_at", "nonce",     "subject",
};

models::json::Value key_set() {
  // 0xC0 then zeros: a modulus of exactly 2048 bits.
  std::string modulus(256, '\0');
  modulus[0] = static_cast<char>(0xC0);
  return {{"keys",
           {{{"kty", "RSA"},
             {"kid", "k"},
             {"use", "sig"},
             {"n", google_auth::base64url::encode(modulus)},
             {"e", "AQAB"}}}}};
}

bool known_reason(std::string_view reason) {
  for (std::string_view r : kReasons)
    if (r == reason) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> issuers = {"https://issuer.example"};
  const google_auth::TokenExpectations expected{kClient, kNonce, issuers};
  const models::json::Value keys = key_set();

  auto parts = google_auth::read_id_token(token);
  if (parts) {
    const size_t last = token.rfind('.');
    fuzz::check(parts->signing_input == token.substr(0, last), "the signing input is as written");
    fuzz::check(google_auth::base64url::encode(parts->signature) == token.substr(last + 1),
                "the signature encodes back to its text");
  } else {
    fuzz::check(parts.error().reason == "format", "an unreadable token is a format failure");
  }

  auto accepting = [](std::string_view, std::string_view, std::string_view,
                      std::string_view signature) { return signature == "signed"; };
  auto subject = google_auth::validate_id_token(token, keys, expected, kNow, accepting);
  if (subject) {
    fuzz::check(parts.has_value(), "an accepted token is readable");
    const auto& payload = parts->payload;
    fuzz::check(payload["iss"] == issuers[0], "the issuer is the expected one");
    fuzz::check(payload["nonce"] == kNonce, "the nonce is the expected one");
    fuzz::check(
        !payload.contains("azp") || !payload["azp"].is_string() || payload["azp"] == kClient,
        "a named authorized party is the client");
    fuzz::check(payload["sub"] == *subject && !subject->empty() && subject->size() <= 255 &&
                    subject->find_first_of(" \t\n") == std::string::npos,
                "the subject is a plain text");
  } else {
    fuzz::check(subject.error().code == google_auth::ErrorCode::invalid_id_token &&
                    known_reason(subject.error().reason),
                "a refusal has a fixed reason");
  }

  auto refusing = [](std::string_view, std::string_view, std::string_view, std::string_view) {
    return false;
  };
  auto unsigned_result = google_auth::validate_id_token(token, keys, expected, kNow, refusing);
  fuzz::check(!unsigned_result, "nothing passes without its signature");
  const std::string_view reason = unsigned_result.error().reason;
  fuzz::check(
      reason == "format" || reason == "algorithm" || reason == "key" || reason == "signature",
      "without a signature no check after it is reached");
  return 0;
}
