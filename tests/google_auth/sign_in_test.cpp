// The authorization-code sign-in against the fake provider, with the test as the browser.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "google_auth/crypto.hpp"
#include "google_auth/sign_in.hpp"
#include "support/fake_oauth_provider.hpp"

namespace {

using namespace std::chrono_literals;
using google_auth::ErrorCode;
using nlohmann::json;
using testing_support::AuthorizationRequest;
using testing_support::FakeOAuthProvider;
using testing_support::HttpReply;
using testing_support::ScriptedAnswer;

constexpr const char* kClient = "123-abc.apps.example";

struct SignInRun {
  FakeOAuthProvider provider;
  google_auth::Endpoints endpoints = *google_auth::Endpoints::loopback(provider.origin());
  google_auth::OAuthClient client;
  std::optional<google_auth::SignIn> sign_in;
  AuthorizationRequest authorization;

  explicit SignInRun(uint32_t timeout = 30, std::optional<std::string> secret = std::nullopt)
      : client(*google_auth::OAuthClient::make(kClient, secret)) {
    auto prepared =
        google_auth::SignIn::prepare(endpoints, client, timeout, *google_auth::Crypto::load());
    EXPECT_TRUE(prepared);
    sign_in.emplace(std::move(*prepared));
    authorization = *AuthorizationRequest::parse(sign_in->authorization_url());
  }

  std::string state() const { return authorization.param("state"); }
  std::string nonce() const { return authorization.param("nonce"); }
  uint16_t callback_port() const { return authorization.redirect_port(); }
  std::string id_token() const {
    return provider.id_token(provider.claims(kClient, nonce()).to_json());
  }
  // Scripts a sign-in that succeeds, with changes to the token answer.
  void script(const json& token_changes = json::object()) {
    json answer = FakeOAuthProvider::token_answer(id_token());
    for (const auto& [k, v] : token_changes.items()) {
      if (v.is_discarded())
        answer.erase(k);
      else
        answer[k] = v;
    }
    provider.script_sign_in(answer);
  }

  struct Ended {
    google_auth::AuthResult<google_auth::SignedIn> outcome;
    std::optional<HttpReply> page;
  };
  // Finishes the sign-in while the browser comes back with the query.
  Ended run(const std::string& query) {
    auto finishing = std::async(std::launch::async, [this] { return sign_in->finish({}); });
    auto page =
        testing_support::return_to_callback(callback_port(), query, {"Sec-Fetch-Mode: navigate"});
    return {finishing.get(), page};
  }
  Ended run_with_code() { return run("state=" + state() + "&code=4%2F0AbC-code&scope=email"); }
};

std::string reason(const SignInRun::Ended& e) {
  return e.outcome ? "signed in" : std::string(e.outcome.error().reason);
}

bool has_title(const std::optional<HttpReply>& page, int status, std::string_view title) {
  return page && page->status == status &&
         page->body.find("<h1>" + std::string(title) + "</h1>") != std::string::npos;
}

TEST(SignIn, TheAuthorizationUrlNamesEveryParameterInOrder) {
  SignInRun r;
  const std::string& url = r.sign_in->authorization_url();
  EXPECT_EQ(r.authorization.endpoint, r.provider.origin() + "/authorize");
  std::vector<std::string> names;
  for (const auto& [name, value] : r.authorization.params) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                             "state", "nonce", "code_challenge",
                                             "code_challenge_method", "access_type", "prompt"}));
  EXPECT_NE(url.find("&scope=openid+email+profile&"), std::string::npos) << url;
  EXPECT_NE(url.find("&prompt=consent+select_account"), std::string::npos) << url;
  EXPECT_EQ(r.authorization.param("client_id"), kClient);
  EXPECT_EQ(r.authorization.param("redirect_uri"),
            "http://127.0.0.1:" + std::to_string(r.callback_port()) + "/");
  EXPECT_EQ(r.authorization.param("response_type"), "code");
  EXPECT_EQ(r.authorization.param("code_challenge_method"), "S256");
  EXPECT_EQ(r.authorization.param("access_type"), "offline");
  EXPECT_EQ(r.state().size(), 43u);
  EXPECT_EQ(r.nonce().size(), 43u);
  EXPECT_NE(r.state(), r.nonce());
  EXPECT_EQ(r.authorization.param("code_challenge").size(), 43u);
}

TEST(SignIn, ASuccessfulSignInSendsTheExactExchangeAndShowsTheSignedInPage) {
  SignInRun r(30, "GOCSPX-secret");
  r.script();
  auto ended = r.run_with_code();
  ASSERT_TRUE(ended.outcome) << reason(ended);
  EXPECT_TRUE(has_title(ended.page, 200, "You're signed in"));
  EXPECT_EQ(ended.outcome->profile.sub, "fake-subject-0001");
  EXPECT_EQ(ended.outcome->profile.email, "ann@example.com");
  EXPECT_EQ(ended.outcome->refresh_token, "1//fake-refresh-token");
  EXPECT_EQ(ended.outcome->scope, "openid https://www.googleapis.com/auth/userinfo.email");
  EXPECT_EQ(models::json::dump(google_auth::signed_in_line(*ended.outcome)),
            R"({"ok":true,"profile":{"avatar":null,"email":"ann@example.com",)"
            R"("emailVerified":true,"familyName":"Example","givenName":"Ann",)"
            R"("name":"Ann Example","sub":"fake-subject-0001"},)"
            R"("refreshToken":"1//fake-refresh-token",)"
            R"("scope":"openid https://www.googleapis.com/auth/userinfo.email","type":"result"})");

  auto token = r.provider.requests_to("/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].method, "POST");
  EXPECT_EQ(token[0].header("accept"), "application/json");
  EXPECT_EQ(token[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(token[0].header("user-agent"), "Ostrel-Desktop");
  auto fields = testing_support::form_pairs(token[0].body);
  ASSERT_EQ(fields.size(), 6u) << token[0].body;
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"code", "4/0AbC-code"}));
  EXPECT_EQ(fields[2].first, "redirect_uri");
  EXPECT_EQ(fields[2].second, r.authorization.param("redirect_uri"));
  EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"client_id", kClient}));
  EXPECT_EQ(fields[4].first, "code_verifier");
  EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"client_secret", "GOCSPX-secret"}));
  // The verifier is the one whose challenge went to the browser.
  EXPECT_EQ(testing_support::base64url(testing_support::sha256(fields[4].second)),
            r.authorization.param("code_challenge"));

  auto keys = r.provider.requests_to("/jwks");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].method, "GET");
  EXPECT_EQ(keys[0].header("accept"), "application/json");
  auto userinfo = r.provider.requests_to("/userinfo");
  ASSERT_EQ(userinfo.size(), 1u);
  EXPECT_EQ(userinfo[0].header("authorization"), "Bearer ya29.fake-access-token");
}

TEST(SignIn, AClientWithoutASecretSendsNone) {
  SignInRun r;
  r.script();
  ASSERT_TRUE(r.run_with_code().outcome);
  auto token = r.provider.requests_to("/token");
  ASSERT_EQ(token.size(), 1u);
  auto fields = testing_support::form_pairs(token[0].body);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields.back().first, "code_verifier");
}

TEST(SignIn, TheCallbackIsCheckedBeforeAnyRequest) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& state)> query;
    ErrorCode code;
    const char* reason;
    int page_status;
    const char* page_title;
  } cases[] = {
      {"wrong state", [](auto&) { return std::string("state=nope&code=c"); },
       ErrorCode::state_mismatch, "state", 400, "Sign-in didn't finish"},
      {"wrong state with an error",
       [](auto& s) { return "state=" + s.substr(1) + "&error=access_denied"; },
       ErrorCode::state_mismatch, "state", 400, "Sign-in didn't finish"},
      {"no state", [](auto&) { return std::string("code=c"); }, ErrorCode::state_mismatch, "state",
       400, "Sign-in didn't finish"},
      {"refused", [](auto& s) { return "state=" + s + "&error=access_denied"; },
       ErrorCode::cancelled, "access_denied", 200, "Sign-in cancelled"},
      {"provider error with a code",
       [](auto& s) { return "state=" + s + "&error=server_error&code=c"; },
       ErrorCode::authorization_failed, "provider_error", 400, "Sign-in didn't finish"},
      {"no code", [](auto& s) { return "state=" + s; }, ErrorCode::authorization_failed, "code",
       400, "Sign-in didn't finish"},
      {"a code with a space", [](auto& s) { return "state=" + s + "&code=a+b"; },
       ErrorCode::authorization_failed, "code", 400, "Sign-in didn't finish"},
      {"a code of 2,049 bytes",
       [](auto& s) { return "state=" + s + "&code=" + std::string(2049, 'c'); },
       ErrorCode::authorization_failed, "code", 400, "Sign-in didn't finish"},
  };
  for (const auto& c : cases) {
    SignInRun r;
    r.script();
    auto ended = r.run(c.query(r.state()));
    ASSERT_FALSE(ended.outcome) << c.what;
    EXPECT_EQ(ended.outcome.error().code, c.code) << c.what;
    EXPECT_EQ(ended.outcome.error().reason, c.reason) << c.what;
    EXPECT_TRUE(has_title(ended.page, c.page_status, c.page_title)) << c.what;
    EXPECT_EQ(r.provider.server().request_count(), 0u) << c.what;
  }
}

TEST(SignIn, TheTokenAnswerIsReadBeforeItsStatusAndRefusedWithItsReason) {
  const json absent(json::value_t::discarded);
  struct Case {
    const char* what;
    std::optional<ScriptedAnswer> answer;  // in place of the good one
    json changes;
    const char* reason;
  } cases[] = {
      {"invalid_grant",
       ScriptedAnswer::json(400, R"({"error":"invalid_grant"})"),
       {},
       "invalid_grant"},
      {"invalid_client",
       ScriptedAnswer::json(401, R"({"error":"invalid_client"})"),
       {},
       "invalid_client"},
      {"unauthorized_client",
       ScriptedAnswer::json(400, R"({"error":"unauthorized_client"})"),
       {},
       "unauthorized_client"},
      {"another error",
       ScriptedAnswer::json(400, R"({"error":"invalid_request"})"),
       {},
       "rejected"},
      {"no error", ScriptedAnswer::json(400, R"({})"), {}, "rejected"},
      {"an HTML refusal", ScriptedAnswer::text(400, "text/html", "<html>"), {}, "response"},
      {"an HTML answer", ScriptedAnswer::text(200, "text/html", "<html>"), {}, "response"},
      {"a body past 64 KiB",
       ScriptedAnswer::json(200, "{\"x\":\"" + std::string(65'536, 'a') + "\"}"),
       {},
       "response"},
      {"token_type mac", std::nullopt, {{"token_type", "mac"}}, "token_type"},
      {"no token_type", std::nullopt, {{"token_type", absent}}, "token_type"},
      {"no access_token", std::nullopt, {{"access_token", absent}}, "response"},
      {"an id_token with a space", std::nullopt, {{"id_token", "a b"}}, "response"},
      {"refresh_token 12", std::nullopt, {{"refresh_token", 12}}, "response"},
  };
  for (const auto& c : cases) {
    SignInRun r;
    r.script(c.changes.is_null() ? json::object() : c.changes);
    if (c.answer) r.provider.server().script("/token", *c.answer);
    auto ended = r.run_with_code();
    ASSERT_FALSE(ended.outcome) << c.what;
    EXPECT_EQ(ended.outcome.error().code, ErrorCode::token_exchange_failed) << c.what;
    EXPECT_EQ(ended.outcome.error().reason, c.reason) << c.what;
    EXPECT_TRUE(has_title(ended.page, 400, "Sign-in didn't finish")) << c.what;
    EXPECT_TRUE(r.provider.requests_to("/jwks").empty()) << c.what;
  }
}

TEST(SignIn, OptionalTokenMembers) {
  const json absent(json::value_t::discarded);
  struct Case {
    json changes;
    std::optional<std::string> refresh_token;
    std::string scope;
  } cases[] = {
      {{{"token_type", "bearer"}, {"refresh_token", absent}},
       std::nullopt,
       "openid https://www.googleapis.com/auth/userinfo.email"},
      {{{"token_type", "BEARER"}, {"refresh_token", nullptr}, {"scope", absent}}, std::nullopt, ""},
      {{{"scope", "  email  "}}, "1//fake-refresh-token", "email"},
      {{{"scope", 5}}, "1//fake-refresh-token", ""},
  };
  for (const auto& c : cases) {
    SignInRun r;
    r.script(c.changes);
    auto ended = r.run_with_code();
    ASSERT_TRUE(ended.outcome) << c.changes.dump() << " " << reason(ended);
    EXPECT_EQ(ended.outcome->refresh_token, c.refresh_token) << c.changes.dump();
    EXPECT_EQ(ended.outcome->scope, c.scope) << c.changes.dump();
    if (!c.refresh_token) {
      EXPECT_TRUE(google_auth::signed_in_line(*ended.outcome)["refreshToken"].is_null());
    }
  }
}

TEST(SignIn, TheIdentityIsCheckedAgainstTheKeySetAndTheNonce) {
  {
    SignInRun r;
    r.script();
    r.provider.server().script("/jwks", ScriptedAnswer::json(500, "{}"));
    auto ended = r.run_with_code();
    EXPECT_EQ(ended.outcome.error(), (google_auth::AuthError{ErrorCode::invalid_id_token, "jwks"}));
  }
  {
    SignInRun r;
    r.script();
    r.provider.server().script("/jwks", ScriptedAnswer::text(200, "text/plain", "keys"));
    EXPECT_EQ(reason(r.run_with_code()), "jwks");
  }
  {
    SignInRun r;
    auto claims = r.provider.claims(kClient, "another-nonce");
    r.provider.script_sign_in(
        FakeOAuthProvider::token_answer(r.provider.id_token(claims.to_json())));
    auto ended = r.run_with_code();
    EXPECT_EQ(ended.outcome.error(),
              (google_auth::AuthError{ErrorCode::invalid_id_token, "nonce"}));
    EXPECT_TRUE(r.provider.requests_to("/userinfo").empty());
  }
  {
    SignInRun r;
    r.script();
    json userinfo = FakeOAuthProvider::userinfo();
    userinfo["sub"] = "someone-else";
    r.provider.server().script("/userinfo", ScriptedAnswer::json(200, userinfo.dump()));
    auto ended = r.run_with_code();
    EXPECT_EQ(ended.outcome.error(),
              (google_auth::AuthError{ErrorCode::profile_failed, "subject"}));
  }
}

TEST(SignIn, WithoutABrowserTheWaitEndsAtTheTimeLimit) {
  SignInRun r(1);
  const auto start = std::chrono::steady_clock::now();
  auto outcome = r.sign_in->finish({});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.error(), (google_auth::AuthError{ErrorCode::timeout, "callback"}));
  EXPECT_GE(waited, 1s);
  EXPECT_LT(waited, 10s);
}

TEST(SignIn, AStopAbandonsTheSignInWhereItStands) {
  SignInRun r;
  r.script();
  ScriptedAnswer slow =
      ScriptedAnswer::json(200, FakeOAuthProvider::token_answer(r.id_token()).dump());
  slow.before_head = 60s;
  r.provider.server().script("/token", slow);
  std::stop_source parent;
  auto finishing =
      std::async(std::launch::async, [&] { return r.sign_in->finish(parent.get_token()); });
  auto browser = std::async(std::launch::async, [&] {
    return testing_support::return_to_callback(r.callback_port(), "state=" + r.state() + "&code=c");
  });
  // The token request is under way when the parent goes.
  ASSERT_TRUE(r.provider.server().wait_for_requests(1));
  const auto stopped_at = std::chrono::steady_clock::now();
  parent.request_stop();
  auto outcome = finishing.get();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 10s);
  EXPECT_FALSE(outcome);
  // No result page: the browser's request is answered as one whose sign-in ended.
  EXPECT_TRUE(has_title(browser.get(), 410, "This sign-in already ended"));
  EXPECT_TRUE(r.provider.requests_to("/jwks").empty());
}

}  // namespace
