// The Google sign-in mode as the desktop app runs it: the real binary with "--google-auth", a
// request line on its standard input, a fake provider on 127.0.0.1 in Google's place, and the
// test as the browser that returns to the mode's callback.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "models/ids.hpp"
#include "support/fake_oauth_provider.hpp"
#include "support/process.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::AuthorizationRequest;
using testing_support::Child;
using testing_support::ChildOptions;
using testing_support::FakeModelService;
using testing_support::FakeOAuthProvider;
using testing_support::HttpReply;
using testing_support::ScriptedAnswer;

// The same client id goes into the request line and into the ID token's claims, so the audience
// check passes unless a test changes the claim.
constexpr const char* kClient = "123-e2e.apps.example";
// The first 8 bytes are the PNG signature and the rest is plain text. The mode passes the picture
// on as base64 of exactly these bytes, so they need not form a real image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-bytes";

// Reads the kernel's list of the files mapped into a process. It has to be called while the
// process still runs; if the file can't be opened the result is empty, and a search for a library
// in it finds nothing.
std::string maps_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One run of the mode against the provider, with proxies named in the environment that the mode
// must not use for the test origin.
struct Mode {
  // Both fakes are declared before the child, so they exist when the constructor asks for their
  // origins and are destroyed only after the child object is gone.
  FakeOAuthProvider provider;
  FakeModelService proxy;
  std::unique_ptr<Child> child;

  Mode() {
    ChildOptions options;
    options.args = {"--google-auth"};
    // Each proxy variable names the same fake, so a request that went through any of them would
    // show up in its request count.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
      options.env.emplace_back(name, proxy.origin());
    options.env.emplace_back("no_proxy", std::nullopt);
    options.env.emplace_back("NO_PROXY", std::nullopt);
    child = std::make_unique<Child>(OSTREL_BINARY, options);
    // ASSERT_TRUE can't be used here, because it returns from the function and a constructor
    // doesn't allow that.
    EXPECT_TRUE(child->started());
  }

  // The JSON is put together as text without escaping, so the client id and the origin must hold
  // no quotes or backslashes. The closing newline ends the request line.
  std::string sign_in_line(int timeout = 30) const {
    return R"({"operation":"sign-in","clientId":")" + std::string(kClient) +
           R"(","timeoutSeconds":)" + std::to_string(timeout) + R"(,"testOrigin":")" +
           provider.origin() + "\"}\n";
  }

  // Writes the request and reads the authorization line.
  std::optional<AuthorizationRequest> start_sign_in() {
    // Standard input stays open after the write: the mode takes its closing as the sign to abandon
    // the sign-in.
    EXPECT_TRUE(child->write_stdin(sign_in_line()));
    auto line = child->read_line(10s);
    EXPECT_TRUE(line) << child->read_stderr(1s);
    // The expectation above only records the failure. Callers get nullopt and must check it before
    // they use the request.
    if (!line) return std::nullopt;
    auto v = json::parse(*line);
    EXPECT_EQ(v["type"], "authorize") << *line;
    return AuthorizationRequest::parse(v["url"].get<std::string>());
  }

  // Plays the browser's redirect to the port named in the authorization URL. The query is sent as
  // given, so callers percent-encode it themselves: the code "4/code" is written "4%2Fcode". The
  // result is empty when nothing answers on that port.
  std::optional<HttpReply> browser_returns(const AuthorizationRequest& a,
                                           const std::string& query) {
    return testing_support::return_to_callback(a.redirect_port(), query,
                                               {"Sec-Fetch-Mode: navigate"});
  }

  struct Finished {
    std::optional<std::string> result;
    std::optional<int> status;
    std::string err;
  };
  // Collects the end of a run in the order it happens: the result line, the exit, then standard
  // error. A result left empty means no line came. An empty optional never equals a value, so
  // comparing it with an expected line or status fails the test instead of crashing it.
  Finished finish() {
    Finished f;
    f.result = child->read_line(30s);
    f.status = child->wait(10s);
    f.err = child->read_stderr(1s);
    return f;
  }
};

// A sign-in whose ID token is made by `claims_change` from valid claims, ending in a failure line.
std::string failing_sign_in(const std::function<void(testing_support::Claims&)>& claims_change,
                            const testing_support::RsaKey* signer = nullptr) {
  Mode m;
  auto a = m.start_sign_in();
  if (!a) return "no authorization line";
  // The nonce must be the one from this run's authorization request; with it the claims start out
  // valid, and only the caller's change can make them fail.
  auto claims = m.provider.claims(kClient, a->param("nonce"));
  claims_change(claims);
  std::string token = m.provider.id_token(claims.to_json());
  if (signer) {
    // A token reads "header.payload.signature". Cutting at the last dot keeps the first two parts,
    // which the other key then signs, so the signature is the only thing wrong with the token.
    const std::string input = token.substr(0, token.rfind('.'));
    token = input + "." + testing_support::base64url(signer->sign(input));
  }
  // The answers must be in place before the browser returns, because the callback is what sets off
  // the token exchange.
  m.provider.script_sign_in(FakeOAuthProvider::token_answer(token));
  auto page = m.browser_returns(*a, "state=" + a->param("state") + "&code=4%2Fcode");
  EXPECT_TRUE(page && page->status == 400);
  auto f = m.finish();
  // A sign-in that fails is still a run that worked: the failure is told in the result line, and
  // the status stays 0.
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.err, "");
  return f.result.value_or("no result line");
}

// Builds the line exactly as the mode prints it, with its keys in alphabetical order and no
// blanks, because the tests compare whole lines as text. Nothing is escaped, so the arguments must
// need no escaping.
std::string failure_line(const char* code, const char* message, const char* reason) {
  return std::string(R"({"code":")") + code + R"(","message":")" + message +
         R"(","ok":false,"reason":")" + reason + R"(","type":"result"})";
}

TEST(GoogleSignInMode, ASignInPrintsTheAuthorizationAndTheResultLines) {
  Mode m;
  auto a = m.start_sign_in();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->endpoint, m.provider.origin() + "/authorize");
  EXPECT_EQ(a->param("client_id"), kClient);
  // The crypto library came with the mode, not with the program.
  EXPECT_NE(maps_of(m.child->pid()).find("libcrypto.so"), std::string::npos);

  json userinfo = FakeOAuthProvider::userinfo();
  // The picture lives on the provider too, so its download stays on this machine and can be
  // counted with the other requests.
  userinfo["picture"] = m.provider.origin() + "/photo.png";
  m.provider.server().script("/photo.png", ScriptedAnswer::text(200, "image/png", kPng));
  m.provider.script_sign_in(FakeOAuthProvider::token_answer(m.provider.id_token(
                                m.provider.claims(kClient, a->param("nonce")).to_json())),
                            userinfo);
  auto page = m.browser_returns(*a, "state=" + a->param("state") + "&code=4%2F0Ab-code&scope=x");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("You're signed in"), std::string::npos);

  auto f = m.finish();
  // Comparing the whole line also shows that nothing else is in it, such as an access token or the
  // ID token.
  EXPECT_EQ(f.result,
            R"({"ok":true,"profile":{"avatar":"data:image/png;base64,)" +
                models::base64::encode(kPng) +
                R"(","email":"ann@example.com","emailVerified":true,"familyName":"Example",)"
                R"("givenName":"Ann","name":"Ann Example","sub":"fake-subject-0001"},)"
                R"("refreshToken":"1//fake-refresh-token",)"
                R"("scope":"openid https://www.googleapis.com/auth/userinfo.email",)"
                R"("type":"result"})");
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.err, "");
  // Nothing more on standard output: no token of the exchange beyond the result line.
  EXPECT_FALSE(m.child->read_line(1s));

  // Exactly one request to each path: nothing is fetched twice or tried again.
  for (const char* path : {"/token", "/jwks", "/userinfo", "/photo.png"})
    EXPECT_EQ(m.provider.requests_to(path).size(), 1u) << path;
  EXPECT_EQ(m.proxy.request_count(), 0u);
}

TEST(GoogleSignInMode, AWrongStateFailsAndTheBrowserIsTold) {
  Mode m;
  auto a = m.start_sign_in();
  ASSERT_TRUE(a);
  // A token answer stands ready although it must not be fetched. The count of zero at the end
  // shows that the code was dropped before any exchange.
  m.provider.script_sign_in(FakeOAuthProvider::token_answer("unused"));
  auto page = m.browser_returns(*a, "state=forged&code=4%2Fcode");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 400);
  EXPECT_NE(page->body.find("Sign-in didn't finish"), std::string::npos);
  auto f = m.finish();
  EXPECT_EQ(f.result,
            failure_line("state_mismatch",
                         "The browser returned a sign-in response that doesn't match this request.",
                         "state"));
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(m.provider.server().request_count(), 0u);
}

TEST(GoogleSignInMode, IdTokensThatFailVerification) {
  const char* message = "Google's identity token failed verification.";
  // A key made only for this test, so it is not the one the provider signs with.
  const testing_support::RsaKey stranger(2048);
  EXPECT_EQ(failing_sign_in([](auto&) {}, &stranger),
            failure_line("invalid_id_token", message, "signature"));
  EXPECT_EQ(failing_sign_in([](testing_support::Claims& c) {
              // Issued 7200 seconds ago and valid for 3600, the token ran out an hour ago. Both
              // times move together, so its expiry still comes after its issue.
              c.issued_at -= 7200;
              c.expires_at = c.issued_at + 3600;
            }),
            failure_line("invalid_id_token", message, "expired"));
  EXPECT_EQ(failing_sign_in([](testing_support::Claims& c) { c.client_id = "someone-else"; }),
            failure_line("invalid_id_token", message, "audience"));
}

TEST(GoogleSignInMode, ClosingStandardInputAbandonsTheSignInSilently) {
  Mode m;
  auto a = m.start_sign_in();
  ASSERT_TRUE(a);
  // The request was already accepted, so the end of input means the parent gave up: no result
  // line, no message and status 0.
  m.child->close_stdin();
  auto f = m.finish();
  EXPECT_FALSE(f.result);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.err, "");
  // The callback page can no longer be delivered.
  EXPECT_FALSE(m.browser_returns(*a, "state=" + a->param("state") + "&code=c"));
}

TEST(GoogleSignInMode, ARevocation) {
  Mode m;
  // The provider's invalid_token error means the token no longer works, which is what a revocation
  // is for. The mode reports it as success with alreadyRevoked set.
  m.provider.server().script("/revoke", ScriptedAnswer::json(400, R"({"error":"invalid_token"})"));
  ASSERT_TRUE(m.child->write_stdin(R"({"operation":"revoke","token":"1//refresh","testOrigin":")" +
                                   m.provider.origin() + "\"}\n"));
  auto f = m.finish();
  EXPECT_EQ(f.result, R"({"alreadyRevoked":true,"ok":true,"type":"result"})");
  EXPECT_EQ(f.status, 0);
  auto requests = m.provider.requests_to("/revoke");
  ASSERT_EQ(requests.size(), 1u);
  // The token travels as a form field, so each slash in "1//refresh" becomes %2F.
  EXPECT_EQ(requests[0].body, "token=1%2F%2Frefresh");
  EXPECT_EQ(m.proxy.request_count(), 0u);
}

TEST(GoogleSignInMode, FailuresOfTheStreamsEndWithStatusOne) {
  {
    Mode m;
    // The byte FF can't occur in UTF-8, so the line can't be read as a request at all. That is
    // told on standard error with status 1, not in a result line.
    ASSERT_TRUE(m.child->write_stdin("{\"operation\":\"\xFF\"}\n"));
    auto f = m.finish();
    EXPECT_FALSE(f.result);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "Ostrel runtime: Unreadable sign-in request.\n");
  }
  {
    Mode m;
    // Closing the input before any request is not an abandoned sign-in: the mode answers with an
    // invalid_request line and status 0.
    m.child->close_stdin();
    auto f = m.finish();
    EXPECT_EQ(f.result,
              failure_line("invalid_request", "The sign-in request was invalid.", "request"));
    EXPECT_EQ(f.status, 0);
  }
  {
    ChildOptions options;
    options.args = {"--google-auth"};
    // Built without Mode, whose constructor has no way to close the child's standard output.
    options.stdout_closed = true;
    Child child(OSTREL_BINARY, options);
    ASSERT_TRUE(child.started());
    // "signin" is not the operation "sign-in", so the mode owes an answer at once without a
    // provider. It has nowhere to write it, which ends the run with status 1.
    ASSERT_TRUE(child.write_stdin("{\"operation\":\"signin\"}\n"));
    EXPECT_EQ(child.wait(10s), 1);
    EXPECT_EQ(child.read_stderr(1s), "Ostrel runtime: Ostrel parent connection closed.\n");
  }
}

}  // namespace
