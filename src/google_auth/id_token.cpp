/*
 * Splits a signed token into its parts and decides whether the subject it names may be believed.
 * read_id_token does only the splitting and decoding, while validate_id_token runs the checks in a
 * fixed order: algorithm, key, signature, then the claims. The signature comes before the claims,
 * so a refusal over issuer, audience, time or nonce concerns content the key has vouched for. The
 * helpers report a missing or ill-typed member as null, false or nullopt, which the validator
 * turns into an invalid_id_token with that step's reason.
 */
#include "google_auth/id_token.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "google_auth/answer_values.hpp"
#include "google_auth/encoding.hpp"
#include "google_auth/secrets.hpp"

namespace google_auth {

namespace json = models::json;

namespace {

constexpr int64_t kLeewaySeconds = 60;
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();

std::unexpected<AuthError> invalid(std::string_view reason) {
  return fail(ErrorCode::invalid_id_token, reason);
}

// A part of the token read as JSON. A key given twice is refused: a token that says two things
// about one claim says nothing trustworthy about it.
std::optional<json::Value> json_part(std::string_view part) {
  auto bytes = base64url::decode(part);
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes, json::Duplicates::refuse);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A null pointer, meaning the member is absent, counts as no match, so the result of json::member
// can be passed straight in.
bool is_string(const json::Value* v, std::string_view expected) {
  return v && v->is_string() && v->get_ref<const std::string&>() == expected;
}

// The key of the set whose `kid` is the header's; the first one when several share it.
const json::Value* chosen_key(const json::Value& header, const json::Value& key_set) {
  const json::Value* kid = json::member(header, "kid");
  const json::Value* keys = json::member(key_set, "keys");
  // A header without a string `kid` gets no key, even when the set holds just one.
  if (!kid || !kid->is_string() || !keys || !keys->is_array()) return nullptr;
  for (const json::Value& key : *keys)
    if (key.is_object() && is_string(json::member(key, "kid"), kid->get_ref<const std::string&>()))
      return &key;
  return nullptr;
}

// `kty` must be present, but `use` and `alg` rule a key out only when they are strings with
// another value; a key that omits them passes.
bool usable_key_kind(const json::Value& key) {
  if (!is_string(json::member(key, "kty"), "RSA")) return false;
  const json::Value* use = json::member(key, "use");
  if (use && use->is_string() && !is_string(use, "sig")) return false;
  const json::Value* alg = json::member(key, "alg");
  if (alg && alg->is_string() && !is_string(alg, "RS256")) return false;
  return true;
}

// A key number in base64url, its leading zero bytes dropped; none when it does not decode or
// nothing is left.
std::optional<std::string> key_number(const json::Value& key, std::string_view name) {
  const json::Value* member = json::member(key, name);
  if (!member || !member->is_string()) return std::nullopt;
  auto bytes = base64url::decode(member->get_ref<const std::string&>());
  if (!bytes) return std::nullopt;
  // The verifier expects numbers without leading zeros, and bit_length counts from the first byte.
  // For example, 00 01 00 01 becomes 01 00 01.
  const size_t first = bytes->find_first_not_of('\0');
  if (first == std::string::npos) return std::nullopt;
  return bytes->substr(first);
}

// Needs a non-empty number, which key_number guarantees. For 01 00 01 the two lower bytes give 16
// bits and the top byte 1 more, so 17.
size_t bit_length(std::string_view number) {
  auto top = static_cast<unsigned char>(number.front());
  size_t bits = (number.size() - 1) * 8;
  while (top) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

bool audience_holds(const json::Value& payload, std::string_view client_id) {
  const json::Value* aud = json::member(payload, "aud");
  if (!aud) return false;
  if (aud->is_string()) return aud->get_ref<const std::string&>() == client_id;
  if (!aud->is_array()) return false;
  bool named = false;
  for (const json::Value& element : *aud) named = named || is_string(&element, client_id);
  if (!named) return false;
  // A token for several audiences must say that it was issued to this client.
  return aud->size() == 1 || is_string(json::member(payload, "azp"), client_id);
}

// A JSON integer as the token's time claims hold it: no fraction or exponent, and below 2^63.
std::optional<int64_t> time_claim(const json::Value& payload, std::string_view name) {
  const json::Value* v = json::member(payload, name);
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    const uint64_t n = v->get<uint64_t>();
    // A larger value has no int64_t counterpart and would turn negative in the cast.
    if (n > static_cast<uint64_t>(kMaxInt)) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  return v->get<int64_t>();
}

// Stops at the largest value instead of overflowing, which is undefined for signed integers.
int64_t plus_leeway(int64_t t) {
  return t > kMaxInt - kLeewaySeconds ? kMaxInt : t + kLeewaySeconds;
}

}  // namespace

AuthResult<IdTokenParts> read_id_token(std::string_view token) {
  const size_t first = token.find('.');
  const size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return invalid("format");
  auto header = json_part(token.substr(0, first));
  auto payload = json_part(token.substr(first + 1, second - first - 1));
  if (!header || !payload) return invalid("format");
  // For "a.b.c", first is 1 and second is 3, so the signature part is "c" and the signing input
  // "a.b". The input is kept as received because JSON written out again could differ in its bytes.
  auto signature = base64url::decode(token.substr(second + 1));
  if (!signature) return invalid("format");
  return IdTokenParts{std::move(*header), std::move(*payload), std::move(*signature),
                      std::string(token.substr(0, second))};
}

AuthResult<std::string> validate_id_token(std::string_view token, const json::Value& key_set,
                                          const TokenExpectations& expected, uint64_t now,
                                          const Rs256Verifier& verify) {
  const IdTokenParts parts = TRY(read_id_token(token));
  const json::Value& header = parts.header;
  const json::Value& payload = parts.payload;

  // The algorithm is fixed here rather than taken from the token. `crit` lists extensions a
  // recipient must understand, and none are handled, so its presence alone refuses the token.
  if (!header.is_object() || !is_string(json::member(header, "alg"), "RS256") ||
      header.contains("crit"))
    return invalid("algorithm");

  const json::Value* key = chosen_key(header, key_set);
  if (!key || !usable_key_kind(*key)) return invalid("key");
  auto modulus = key_number(*key, "n");
  auto exponent = key_number(*key, "e");
  if (!modulus || !exponent) return invalid("key");

  // The size is tested before the verifier is called. A 256-byte modulus with top byte 0x80 has
  // 255 * 8 + 8 = 2048 bits and passes; with top byte 0x7F it has 2047 and is refused.
  const size_t bits = bit_length(*modulus);
  if (bits < kMinModulusBits || bits > kMaxModulusBits ||
      !verify(*modulus, *exponent, parts.signing_input, parts.signature))
    return invalid("signature");

  // A missing `iss` matches no issuer, and an empty issuer list refuses every token.
  const json::Value* iss = json::member(payload, "iss");
  bool accepted_issuer = false;
  for (const std::string& issuer : expected.issuers)
    accepted_issuer = accepted_issuer || is_string(iss, issuer);
  if (!accepted_issuer) return invalid("issuer");

  if (!audience_holds(payload, expected.client_id)) return invalid("audience");
  // A string `azp` must name this client even when there is a single audience, a case
  // audience_holds accepts without looking at `azp`.
  const json::Value* azp = json::member(payload, "azp");
  if (azp && azp->is_string() && !is_string(azp, expected.client_id)) return invalid("audience");

  const int64_t clock = now > static_cast<uint64_t>(kMaxInt) ? kMaxInt : static_cast<int64_t>(now);
  auto exp = time_claim(payload, "exp");
  // With `exp` 1000, a clock of 1059 still passes and 1060 is refused.
  if (!exp || !(clock < plus_leeway(*exp))) return invalid("expired");
  auto iat = time_claim(payload, "iat");
  // With the clock at 1000, an `iat` of 1060 passes and 1061 is refused. The comparison with `exp`
  // has no leeway, as both times come from the token itself.
  if (!iat || *iat > plus_leeway(clock) || *iat > *exp) return invalid("issued_at");

  const json::Value* nonce = json::member(payload, "nonce");
  if (!nonce || !nonce->is_string() ||
      !same_secret(nonce->get_ref<const std::string&>(), expected.nonce))
    return invalid("nonce");

  auto subject = opaque(json::member(payload, "sub"), 255);
  if (!subject) return invalid("subject");
  return std::move(*subject);
}

uint64_t now_seconds() {
  // The cast drops the fraction, so 12.9 seconds reads as 12.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

}  // namespace google_auth
