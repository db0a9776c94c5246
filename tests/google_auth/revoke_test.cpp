// The revocation of a token against the fake provider.

#include <gtest/gtest.h>

#include <string>

#include "google_auth/revoke.hpp"
#include "support/fake_oauth_provider.hpp"

namespace {

using google_auth::ErrorCode;
using testing_support::FakeOAuthProvider;
using testing_support::ScriptedAnswer;

// Checks what a revocation sends and how the answer turns into a result. The endpoints lead the
// call to a fake provider, whose recorded requests then show what was sent, or that nothing was.
// Success yields false for a token revoked just now and true for one the provider already holds
// invalid. Failures carry the stage as their reason: "token" when the token is refused before
// sending, "revocation" when the request can't be made, and "status" when the answer confirms
// nothing.
TEST(Revoke, SendsTheTokenAloneAndReadsGooglesAnswer) {
  struct Case {
    ScriptedAnswer answer;
    std::optional<bool> already_revoked;  // none: revocation_failed, "status"
  } cases[] = {
      {ScriptedAnswer::json(200, "{}"), false},
      {ScriptedAnswer::text(200, "text/html", "<not json>"), false},
      {ScriptedAnswer::json(400, R"({"error":"invalid_token","error_description":"x"})"), true},
      {ScriptedAnswer::json(400, R"({"error":"invalid_request"})"), std::nullopt},
      {ScriptedAnswer::json(401, R"({"error":"invalid_token"})"), std::nullopt},
      {ScriptedAnswer::json(400, R"(["invalid_token"])"), std::nullopt},
      {ScriptedAnswer::json(
           400, "{\"error\":\"invalid_token\",\"x\":\"" + std::string(65'536, 'a') + "\"}"),
       std::nullopt},
      {ScriptedAnswer::json(503, "{}"), std::nullopt},
  };
  for (const auto& c : cases) {
    // A new provider for each row, so that the count of one request below belongs to this row
    // alone.
    FakeOAuthProvider provider;
    provider.server().script("/revoke", c.answer);
    auto endpoints = *google_auth::Endpoints::loopback(provider.origin());
    auto result = google_auth::revoke(endpoints, std::string("1//tok+en/=~"));
    // A 200 is enough whatever its body holds, even HTML. Otherwise only a 400 whose JSON object
    // has the error "invalid_token" counts as already revoked: the same object with 401, the bare
    // array and the body of more than 65,536 bytes all fail.
    if (c.already_revoked) {
      ASSERT_TRUE(result) << c.answer.pieces[0].substr(0, 80);
      EXPECT_EQ(*result, *c.already_revoked);
    } else {
      ASSERT_FALSE(result) << c.answer.pieces[0].substr(0, 80);
      EXPECT_EQ(result.error(), (google_auth::AuthError{ErrorCode::revocation_failed, "status"}));
    }
    auto requests = provider.requests_to("/revoke");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The token is form-encoded: "/" becomes %2F and "+" becomes %2B. A plus sent raw would be
    // read as a space, and the provider would look for another token.
    EXPECT_EQ(requests[0].body, "token=1%2F%2Ftok%2Ben%2F%3D%7E");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(requests[0].header("authorization"));
  }
}

TEST(Revoke, AnUnusableTokenIsRefusedUnsent) {
  FakeOAuthProvider provider;
  auto endpoints = *google_auth::Endpoints::loopback(provider.origin());
  // In order: no token, an empty one, one with a space, one that is a character too long, and one
  // with a non-ASCII letter.
  for (const std::optional<std::string>& token :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("a b"), std::optional<std::string>(std::string(4097, 't')),
        std::optional<std::string>("t\u00e9")}) {
    auto result = google_auth::revoke(endpoints, token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (google_auth::AuthError{ErrorCode::invalid_request, "token"}));
  }
  EXPECT_TRUE(google_auth::revoke(endpoints, std::string(4096, 't')).error().code ==
              ErrorCode::revocation_failed);  // sent: nothing is scripted, the fake says 404
  // The single request is the one with 4096 characters, the longest token accepted; the five
  // refused tokens sent nothing.
  EXPECT_EQ(provider.server().request_count(), 1u);
}

TEST(Revoke, AServiceThatCannotBeReachedIsANetworkFailure) {
  uint16_t closed_port;
  {
    // The provider is destroyed at the end of this scope, which leaves a port number that was just
    // in use and now has no listener.
    FakeOAuthProvider gone;
    closed_port = gone.port();
  }
  auto endpoints =
      *google_auth::Endpoints::loopback("http://127.0.0.1:" + std::to_string(closed_port));
  EXPECT_EQ(google_auth::revoke(endpoints, std::string("tok")).error(),
            (google_auth::AuthError{ErrorCode::network, "revocation"}));
}

TEST(Revoke, GooglesEndpointsAreNeverAskedOverPlainHttp) {
  // The Google set with its revocation endpoint moved to this machine over http: refused unsent.
  FakeOAuthProvider provider;
  // Plain http works with the loopback endpoints of the other tests. The ban belongs to this set
  // and still holds after one of its addresses is replaced.
  auto endpoints = google_auth::Endpoints::google();
  endpoints.revocation = provider.origin() + "/revoke";
  // Scripted to succeed, so that a request sent by mistake would give a success and fail the check
  // below.
  provider.server().script("/revoke", ScriptedAnswer::json(200, "{}"));
  EXPECT_EQ(google_auth::revoke(endpoints, std::string("tok")).error(),
            (google_auth::AuthError{ErrorCode::network, "revocation"}));
  EXPECT_EQ(provider.server().request_count(), 0u);
}

}  // namespace
