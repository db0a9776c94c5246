/*
 * Carries a sign-in through the authorization code flow with PKCE over a loopback callback.
 * `SignIn::prepare` binds the callback server, makes the secrets and builds the URL for the
 * browser, and `finish` must follow it on the same object. `finish` waits for the browser, then
 * `exchange` trades the code for tokens, has the ID token validated and reads the profile. The
 * state, nonce, verifier and redirect address made in `prepare` are all needed again later, so
 * they stay in the object between the calls.
 */
#include "google_auth/sign_in.hpp"

#include <algorithm>
#include <chrono>

#include "google_auth/answer_values.hpp"
#include "google_auth/encoding.hpp"
#include "google_auth/id_token.hpp"
#include "google_auth/secrets.hpp"
#include "models/text.hpp"

namespace google_auth {

namespace json = models::json;

namespace {

constexpr uint32_t kMaxWaitSeconds = 600;

std::unexpected<AuthError> token_refused(std::string_view reason) {
  return fail(ErrorCode::token_exchange_failed, reason);
}

// The reason of a refused code exchange: Google's own word for the three refusals the app tells
// apart, "rejected" for every other.
std::string_view refusal_reason(const json::Value& answer) {
  const json::Value* error = json::member(answer, "error");
  if (error && error->is_string()) {
    const auto& word = error->get_ref<const std::string&>();
    // Returns the literal and not `word`, which belongs to the parsed answer and would leave the
    // view dangling once that is gone.
    for (std::string_view known : {"invalid_grant", "invalid_client", "unauthorized_client"})
      if (word == known) return known;
  }
  return "rejected";
}

// The type is compared without regard to case, so "Bearer" and "bearer" both pass. A missing or
// non-string one does not.
bool is_bearer(const json::Value* token_type) {
  return token_type && token_type->is_string() &&
         models::text::to_lower_ascii(token_type->get_ref<const std::string&>()) == "bearer";
}

// The authorization URL: the endpoint with the request's parameters appended to its query.
std::optional<std::string> with_query(
    std::string_view endpoint, const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto address = WebAddress::parse(endpoint);
  if (!address) return std::nullopt;
  // Parameters added after a "#" would belong to the fragment and never reach the server. Dropping
  // it also means that a "?" found below really starts the query.
  address->has_fragment = false;
  std::string url = address->text();
  const size_t mark = url.find('?');
  // "/auth" gets a "?", "/auth?x=1" gets a "&", and "/auth?" gets nothing because its query is
  // still empty.
  if (mark == std::string::npos)
    url += '?';
  else if (mark + 1 < url.size())
    url += '&';
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) url += '&';
    url += form::pair(pairs[i].first, pairs[i].second);
  }
  return url;
}

// What is kept of a good token answer. The access token serves the userinfo request and the ID
// token the validation; neither is passed on in `SignedIn`.
struct Tokens {
  std::string access_token;
  std::string id_token;
  std::optional<std::string> refresh_token;
  std::string scope;
};

AuthResult<Tokens> read_token_answer(const Reply& reply) {
  // The body is read before the status is looked at: a refusal names its reason in it.
  if (!reply.whole()) return token_refused("response");
  auto answer = json::parse(reply.body, json::Duplicates::keep_last);
  if (!answer) return token_refused("response");
  // Has to follow the parsing, as the reason is taken from the answer, and precede the token
  // checks, which a refusal would fail with a less useful reason.
  if (!reply.success()) return token_refused(refusal_reason(*answer));
  if (!is_bearer(json::member(*answer, "token_type"))) return token_refused("token_type");
  Tokens tokens;
  auto access = opaque(json::member(*answer, "access_token"), 4096);
  auto id = opaque(json::member(*answer, "id_token"), 16'384);
  if (!access || !id) return token_refused("response");
  tokens.access_token = std::move(*access);
  tokens.id_token = std::move(*id);
  // Absent or null is fine and leaves the token empty. One that is present but not acceptable
  // refuses the whole answer, so the app is never told that there was none.
  if (const json::Value* refresh = json::non_null_member(&*answer, "refresh_token")) {
    tokens.refresh_token = opaque(refresh, 4096);
    if (!tokens.refresh_token) return token_refused("response");
  }
  tokens.scope = text(*answer, "scope", 1024).value_or("");
  return tokens;
}

}  // namespace

json::Sorted signed_in_line(const SignedIn& signed_in) {
  json::Sorted line = json::Sorted::object();
  line["ok"] = true;
  line["profile"] = json::write<json::Sorted>(signed_in.profile);
  // The key is written even without a token, as null, so the line has the same five keys for each
  // signed-in user.
  line["refreshToken"] =
      signed_in.refresh_token ? json::Sorted(*signed_in.refresh_token) : json::Sorted(nullptr);
  line["scope"] = signed_in.scope;
  line["type"] = "result";
  return line;
}

AuthResult<SignIn> SignIn::prepare(const Endpoints& endpoints, const OAuthClient& client,
                                   uint32_t timeout_seconds, Crypto crypto) {
  SignIn s;
  s.endpoints_ = endpoints;
  s.client_ = client;
  // A second bound besides the caller's own check: 900 would become 600 here, without an error.
  s.timeout_seconds_ = std::min(timeout_seconds, kMaxWaitSeconds);
  s.crypto_ = std::move(crypto);
  // Bound before anything else is built, because the redirect address contains the port and the
  // URL contains the redirect address.
  s.server_ = TRY(CallbackServer::bind());
  s.redirect_uri_ = "http://127.0.0.1:" + std::to_string(s.server_->port()) + "/";
  // Three independent values: the state comes back with the callback, the nonce inside the ID
  // token, and the verifier is sent with the code exchange.
  s.state_ = TRY(random_token());
  s.nonce_ = TRY(random_token());
  s.verifier_ = TRY(random_token());
  if (!WebAddress::parse(endpoints.authorization))
    return fail(ErrorCode::invalid_request, "endpoint");
  // Only the challenge goes into the URL. The verifier stays here until `exchange` sends it, which
  // shows that both requests come from the same client.
  auto challenge = pkce_challenge(*s.crypto_, s.verifier_);
  if (!challenge) return fail(ErrorCode::invalid_request, "http");
  // "offline" asks for a refresh token, and "consent" has Google ask again, so that one is issued
  // to a user who agreed before.
  auto url = with_query(endpoints.authorization, {
                                                     {"client_id", client.id},
                                                     {"redirect_uri", s.redirect_uri_},
                                                     {"response_type", "code"},
                                                     {"scope", "openid email profile"},
                                                     {"state", s.state_},
                                                     {"nonce", s.nonce_},
                                                     {"code_challenge", *challenge},
                                                     {"code_challenge_method", "S256"},
                                                     {"access_type", "offline"},
                                                     {"prompt", "consent select_account"},
                                                 });
  if (!url) return fail(ErrorCode::invalid_request, "endpoint");
  s.authorization_url_ = std::move(*url);
  return s;
}

SignIn::~SignIn() = default;

AuthResult<SignedIn> SignIn::finish(std::stop_token stop) {
  std::optional<Callback> callback;
  // Stands when the wait ends without a callback, a timeout or a stop.
  AuthResult<SignedIn> outcome = fail(ErrorCode::invalid_request, "loopback");
  {
    auto channel = one_shot<Callback>();
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    server_->start(std::make_shared<Loopback>(host, std::move(channel.first)));
    // The steady clock keeps the wait unaffected by changes to the system time. The deadline
    // covers the wait for the browser alone: the four requests that may follow have 20 seconds
    // each, so `finish` can take up to 80 seconds longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
    auto got = channel.second.wait(deadline, stop);
    if (got) {
      // Moved out of the block so that the callback, with its page sender, outlives the receiver.
      callback.emplace(std::move(*got));
    } else if (got.error() == OneShotEnd::timed_out) {
      outcome = fail(ErrorCode::timeout, "callback");
    } else if (got.error() == OneShotEnd::stopped) {
      outcome = fail(ErrorCode::cancelled, "abandoned");
    }
    // The receiver goes here: a browser that comes back from now on is told that this sign-in
    // already ended.
  }
  if (callback) {
    // The browser is kept waiting during the exchange, so the page it gets reflects the final
    // outcome and not just the arrival of a code.
    outcome = exchange(callback->params, stop);
    // An abandoned sign-in shows the browser nothing: its page sender goes unused.
    if (!stop.stop_requested()) {
      http::Response page = outcome ? pages::signed_in()
                            : outcome.error().code == ErrorCode::cancelled
                                ? pages::cancelled()
                                : pages::did_not_finish();
      // A browser that has gone already needs no page.
      (void)callback->page.send(std::move(page));
    }
    // Releases the page sender before the server is stopped, also when no page was sent, so
    // nothing here still holds the page's channel during the shutdown.
    callback.reset();
  }
  server_->stop();
  return outcome;
}

AuthResult<std::string> SignIn::checked_code(const Params& params) const {
  const auto state = params.find("state");
  const std::string_view given = state == params.end() ? std::string_view{} : state->second;
  // Comes first so that an error or a code counts only when it belongs to this sign-in. A missing
  // state is treated as empty and fails on its length, since `state_` has 43 characters.
  if (!same_secret(given, state_)) return fail(ErrorCode::state_mismatch, "state");
  if (const auto error = params.find("error"); error != params.end()) {
    // The user's own refusal is a cancellation and gets its own page in `finish`. Other error
    // words are reported alike, without passing the word on.
    if (error->second == "access_denied") return fail(ErrorCode::cancelled, "access_denied");
    return fail(ErrorCode::authorization_failed, "provider_error");
  }
  const auto code = params.find("code");
  if (code == params.end() || !is_visible_ascii(code->second, 2048))
    return fail(ErrorCode::authorization_failed, "code");
  return code->second;
}

AuthResult<SignedIn> SignIn::exchange(const Params& params, std::stop_token stop) const {
  const std::string code = TRY(checked_code(params));
  const ProviderClient http = TRY(endpoints_.http());

  net::ClientRequest token_request;
  token_request.url = endpoints_.token;
  token_request.headers = {{"Accept", "application/json"},
                           {"Content-Type", "application/x-www-form-urlencoded"}};
  // The redirect address must be the very text sent in the authorization URL, or the provider
  // refuses the code.
  token_request.body = form::pair("grant_type", "authorization_code") + "&" +
                       form::pair("code", code) + "&" + form::pair("redirect_uri", redirect_uri_) +
                       "&" + form::pair("client_id", client_.id) + "&" +
                       form::pair("code_verifier", verifier_);
  // Left out altogether when the client has none, which differs from sending an empty one.
  if (client_.secret) token_request.body += "&" + form::pair("client_secret", *client_.secret);
  auto token_reply =
      http.send(std::move(token_request), kMaxTokenAnswerBytes, BodyWanted::always, stop);
  if (!token_reply) return fail(ErrorCode::network, "token");
  const Tokens tokens = TRY(read_token_answer(*token_reply));

  net::ClientRequest keys_request;
  keys_request.method = "GET";
  keys_request.url = endpoints_.key_set;
  keys_request.headers = {{"Accept", "application/json"}};
  auto keys_reply =
      http.send(std::move(keys_request), kMaxKeySetBytes, BodyWanted::on_success, stop);
  // No answer is a network failure. An answer that yields no key set counts against the ID token,
  // which cannot be verified without it.
  if (!keys_reply) return fail(ErrorCode::network, "jwks");
  if (!keys_reply->success() || !keys_reply->whole())
    return fail(ErrorCode::invalid_id_token, "jwks");
  auto key_set = json::parse(keys_reply->body, json::Duplicates::keep_last);
  if (!key_set) return fail(ErrorCode::invalid_id_token, "jwks");

  // The nonce ties the ID token to this sign-in, as the state did for the callback.
  const TokenExpectations expected{client_.id, nonce_, endpoints_.issuers};
  const Crypto& crypto = *crypto_;
  const std::string subject =
      TRY(validate_id_token(tokens.id_token, *key_set, expected, now_seconds(),
                            [&crypto](std::string_view n, std::string_view e,
                                      std::string_view input, std::string_view signature) {
                              return crypto.verify_rs256(n, e, input, signature);
                            }));

  // The validated subject goes along so that `read_profile` can refuse the profile of another
  // user. The access token is first used here, after the ID token has passed.
  Profile profile = TRY(read_profile(http, endpoints_, tokens.access_token, subject, stop));
  return SignedIn{std::move(profile), tokens.refresh_token, tokens.scope};
}

}  // namespace google_auth
