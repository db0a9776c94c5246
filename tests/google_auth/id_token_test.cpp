// The checks of Google's ID token, in their order: each case breaks one thing of a token that
// otherwise verifies, signed with a real RSA key and checked with the loaded library.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "google_auth/crypto.hpp"
#include "google_auth/encoding.hpp"
#include "google_auth/id_token.hpp"
#include "support/fake_oauth_provider.hpp"

namespace {

using nlohmann::json;
using testing_support::base64url;
using testing_support::RsaKey;

// Passed in as the current time, so no case depends on the clock.
constexpr uint64_t kNow = 1'900'000'000;
constexpr const char* kClient = "client-1.apps.example";
// Ends in A, which the nonce case below relies on when it sets the last character to B.
constexpr const char* kNonce = "n0nce-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kIssuer = "https://accounts.google.com";

// Made once and shared by the tests, since making an RSA key is slow; being static, it outlives
// the tokens that point to it.
const RsaKey& signing_key() {
  static const RsaKey key(2048);
  return key;
}

// A token that passes as it stands, with the key set to check it. text() signs when it is called,
// so a changed header or payload still carries a matching signature, and the case reaches the
// check it is meant for. To break the signature itself, a case sets forged_payload or makes signer
// and keys differ.
struct Token {
  json header = {{"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT"}};
  json payload = {
      {"iss", kIssuer},  {"aud", kClient},   {"azp", kClient},    {"sub", "110169484474386276334"},
      {"nonce", kNonce}, {"iat", kNow - 10}, {"exp", kNow + 3590}};
  json keys = {{"keys", json::array({signing_key().jwk("k1")})}};
  // Not owned: a key put here must live until text() has been called.
  const RsaKey* signer = &signing_key();
  // Replaces the payload text as written (for numbers written as fractions).
  std::optional<std::string> payload_text;
  // Replaces the payload after signing.
  std::optional<std::string> forged_payload;

  std::string text() const {
    const std::string input =
        base64url(header.dump()) + "." + base64url(payload_text.value_or(payload.dump()));
    const std::string signature = base64url(signer->sign(input));
    // The signature stays that of the original input, so a forged payload no longer matches it.
    if (!forged_payload) return input + "." + signature;
    return base64url(header.dump()) + "." + base64url(*forged_payload) + "." + signature;
  }
};

// Checks the given token text, or the token's own when there is none; the key set comes from t in
// both cases.
google_auth::AuthResult<std::string> check(const Token& t,
                                           std::optional<std::string> token = std::nullopt) {
  static const auto crypto = google_auth::Crypto::load();
  const std::vector<std::string> issuers = {kIssuer, "accounts.google.com"};
  const google_auth::TokenExpectations expected{kClient, kNonce, issuers};
  return google_auth::validate_id_token(
      token ? *token : t.text(), models::json::Value::parse(t.keys.dump()), expected, kNow,
      [](std::string_view n, std::string_view e, std::string_view input, std::string_view sig) {
        return crypto->verify_rs256(n, e, input, sig);
      });
}

// Turns a result into the one word a case is compared with. A failure must also carry the code
// invalid_id_token, whatever its reason.
std::string reason_of(const google_auth::AuthResult<std::string>& r) {
  if (r) return "passes";
  EXPECT_EQ(r.error().code, google_auth::ErrorCode::invalid_id_token);
  return std::string(r.error().reason);
}

TEST(IdToken, AWellFormedTokenGivesItsSubject) {
  auto subject = check(Token{});
  ASSERT_TRUE(subject) << reason_of(subject);
  EXPECT_EQ(*subject, "110169484474386276334");
}

TEST(IdToken, FormatFailures) {
  const Token t;
  const std::string good = t.text();
  const std::string header_part = good.substr(0, good.find('.'));
  const std::string rest = good.substr(good.find('.'));
  // The changed headers no longer fit the signature either, yet the answer is "format": the shape
  // of a token is judged first.
  const std::string cases[] = {
      good.substr(0, good.rfind('.')),                           // two parts
      good + ".x",                                               // four parts
      header_part + "=" + rest,                                  // padding
      base64url("{\"alg\":") + rest,                             // the header is no JSON
      base64url("{\"alg\":\"RS256\",\"alg\":\"none\"}") + rest,  // a key said twice
      good.substr(0, good.rfind('.') + 1) + "*",                 // the signature is no base64url
      "",
  };
  for (const auto& token : cases) EXPECT_EQ(reason_of(check(t, token)), "format") << token;
}

TEST(IdToken, EachCheckInItsOrder) {
  // Held here because the cases capture keys by reference, and their tokens point to them.
  const RsaKey small_key(1024);
  const RsaKey just_short_key(2047);
  const RsaKey other_key(2048);
  struct Case {
    const char* what;
    std::function<void(Token&)> change;
    const char* reason;
  } cases[] = {
      {"alg none", [](Token& t) { t.header["alg"] = "none"; }, "algorithm"},
      {"alg HS256", [](Token& t) { t.header["alg"] = "HS256"; }, "algorithm"},
      {"crit", [](Token& t) { t.header["crit"] = json::array(); }, "algorithm"},
      {"header an array", [](Token& t) { t.header = json::array({"RS256"}); }, "algorithm"},
      {"no kid", [](Token& t) { t.header.erase("kid"); }, "key"},
      {"no keys array",
       [](Token& t) {
         // The inner braces make an object, {"k1":1}, so keys is there but is not an array.
         t.keys = {{"keys", {{"k1", 1}}}};
       },
       "key"},
      {"unknown kid", [](Token& t) { t.header["kid"] = "k2"; }, "key"},
      {"EC key", [](Token& t) { t.keys["keys"][0]["kty"] = "EC"; }, "key"},
      {"use enc", [](Token& t) { t.keys["keys"][0]["use"] = "enc"; }, "key"},
      {"key alg RS512", [](Token& t) { t.keys["keys"][0]["alg"] = "RS512"; }, "key"},
      {"use a number", [](Token& t) { t.keys["keys"][0]["use"] = 1; }, "passes"},
      {"alg a number", [](Token& t) { t.keys["keys"][0]["alg"] = true; }, "passes"},
      {"n not base64url", [](Token& t) { t.keys["keys"][0]["n"] = "AQAB="; }, "key"},
      {"e all zeros", [](Token& t) { t.keys["keys"][0]["e"] = "AAA"; }, "key"},
      {"n with leading zeros",
       [](Token& t) {
         auto n = *google_auth::base64url::decode(t.keys["keys"][0]["n"].get<std::string>());
         // Three zero bytes in front leave the number the same: 259 bytes that still count as a
         // 2048-bit key.
         t.keys["keys"][0]["n"] = base64url(std::string(3, '\0') + n);
       },
       "passes"},
      {"first of two keys with the kid wins",
       [&other_key](Token& t) {
         t.keys["keys"] = json::array({signing_key().jwk("k1"), other_key.jwk("k1")});
       },
       "passes"},
      {"a key with the kid that did not sign first",
       [&other_key](Token& t) {
         // The first key with the kid is the one used; the second, which did sign, is not tried.
         t.keys["keys"] = json::array({other_key.jwk("k1"), signing_key().jwk("k1")});
       },
       "signature"},
      {"1024-bit key",
       [&small_key](Token& t) {
         // Signer and key set change together, so the signature does match its key and the size
         // alone is at fault. The reason is still "signature", not "key".
         t.signer = &small_key;
         t.keys["keys"] = json::array({small_key.jwk("k1")});
       },
       "signature"},
      {"2047-bit key",
       [&just_short_key](Token& t) {
         // One bit under the 2048 of the key that passes.
         t.signer = &just_short_key;
         t.keys["keys"] = json::array({just_short_key.jwk("k1")});
       },
       "signature"},
      {"signed by another key", [&other_key](Token& t) { t.signer = &other_key; }, "signature"},
      {"payload changed after signing",
       [](Token& t) {
         // Works on a copy, so text() still signs the untouched payload.
         json changed = t.payload;
         changed["sub"] = "someone-else";
         t.forged_payload = changed.dump();
       },
       "signature"},
      {"other issuer", [](Token& t) { t.payload["iss"] = "https://accounts.google.com/"; },
       "issuer"},
      {"bare issuer", [](Token& t) { t.payload["iss"] = "accounts.google.com"; }, "passes"},
      {"payload an array", [](Token& t) { t.payload = json::array(); }, "issuer"},
      {"other audience", [](Token& t) { t.payload["aud"] = "client-2"; }, "audience"},
      {"no audience", [](Token& t) { t.payload.erase("aud"); }, "audience"},
      {"aud [client] without azp",
       [](Token& t) {
         // A single audience in an array needs no azp. With two, as in the next cases, the token
         // passes with azp and fails without it.
         t.payload["aud"] = json::array({kClient});
         t.payload.erase("azp");
       },
       "passes"},
      {"aud [client, other] with azp",
       [](Token& t) {
         t.payload["aud"] = json::array({kClient, "client-2"});
       },
       "passes"},
      {"aud [client, other] without azp",
       [](Token& t) {
         t.payload["aud"] = json::array({kClient, "client-2"});
         t.payload.erase("azp");
       },
       "audience"},
      {"aud [other]", [](Token& t) { t.payload["aud"] = json::array({"client-2"}); }, "audience"},
      {"aud string, no azp", [](Token& t) { t.payload.erase("azp"); }, "passes"},
      {"azp another client", [](Token& t) { t.payload["azp"] = "client-2"; }, "audience"},
      {"azp a number", [](Token& t) { t.payload["azp"] = 5; }, "passes"},
      {"exp now-59",
       [](Token& t) {
         // iat moves back as well, or the default of now-10 would lie after exp and the token
         // would fail as issued_at. The leeway ends just short of 60 seconds: now-59 passes,
         // now-60 in the next case does not. That case keeps iat after exp, so its reason shows
         // that expiry is checked first.
         t.payload["iat"] = kNow - 100;
         t.payload["exp"] = kNow - 59;
       },
       "passes"},
      {"exp now-60", [](Token& t) { t.payload["exp"] = kNow - 60; }, "expired"},
      {"no exp", [](Token& t) { t.payload.erase("exp"); }, "expired"},
      {"exp a string", [](Token& t) { t.payload["exp"] = "2000000000"; }, "expired"},
      {"exp 2^63",
       [](Token& t) {
         t.payload_text = t.payload.dump();
         const std::string exp = std::to_string(kNow + 3590);
         // One more than the largest int64_t, put in as text. The search finds exp and not iat,
         // since the two are different numbers.
         t.payload_text->replace(t.payload_text->find(exp), exp.size(), "9223372036854775808");
       },
       "expired"},
      {"exp 2^63-1 does not overflow",
       [](Token& t) { t.payload["exp"] = std::numeric_limits<int64_t>::max(); }, "passes"},
      {"exp a fraction",
       [](Token& t) {
         t.payload_text = t.payload.dump();
         const std::string exp = std::to_string(kNow + 3590);
         // 1900003590.0 is equal to a whole number, but written as a fraction it is refused.
         t.payload_text->replace(t.payload_text->find(exp), exp.size(), exp + ".0");
       },
       "expired"},
      {"iat now+60", [](Token& t) { t.payload["iat"] = kNow + 60; }, "passes"},
      {"iat now+61", [](Token& t) { t.payload["iat"] = kNow + 61; }, "issued_at"},
      {"iat after exp",
       [](Token& t) {
         t.payload["iat"] = kNow;
         // One second past is within the leeway, so expiry lets it through and iat after exp is
         // what fails.
         t.payload["exp"] = kNow - 1;
       },
       "issued_at"},
      {"iat negative", [](Token& t) { t.payload["iat"] = -5; }, "passes"},
      {"no iat", [](Token& t) { t.payload.erase("iat"); }, "issued_at"},
      {"nonce differs in its last character",
       [](Token& t) {
         std::string n = kNonce;
         // The last character alone differs, so a comparison of just the beginning would miss it.
         n.back() = 'B';
         t.payload["nonce"] = n;
       },
       "nonce"},
      {"nonce a prefix", [](Token& t) { t.payload["nonce"] = std::string(kNonce).substr(0, 10); },
       "nonce"},
      {"no nonce", [](Token& t) { t.payload.erase("nonce"); }, "nonce"},
      {"sub of 256", [](Token& t) { t.payload["sub"] = std::string(256, '1'); }, "subject"},
      {"sub of 255", [](Token& t) { t.payload["sub"] = std::string(255, '1'); }, "passes"},
      {"sub with a space", [](Token& t) { t.payload["sub"] = "1 2"; }, "subject"},
      {"sub a number", [](Token& t) { t.payload["sub"] = 12; }, "subject"},
  };
  for (const auto& c : cases) {
    // A fresh token for each case, so no change carries over to the next.
    Token t;
    c.change(t);
    EXPECT_EQ(reason_of(check(t)), c.reason) << c.what;
  }
}

}  // namespace
