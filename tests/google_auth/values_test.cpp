// The building blocks of the sign-in: the endpoint sets, the client, the encodings, the secrets
// and the rules by which texts are taken from Google's answers.

#include <gtest/gtest.h>

#include <string>

#include "google_auth/answer_values.hpp"
#include "google_auth/crypto.hpp"
#include "google_auth/encoding.hpp"
#include "google_auth/endpoints.hpp"
#include "google_auth/oauth_client.hpp"
#include "google_auth/secrets.hpp"
#include "models/json.hpp"

namespace {

using google_auth::Endpoints;
using google_auth::ErrorCode;

TEST(Endpoints, TheLoopbackOriginNamesTheTestEndpoints) {
  for (const char* origin : {"http://127.0.0.1:8123", "http://127.0.0.1:8123/"}) {
    auto e = Endpoints::loopback(origin);
    ASSERT_TRUE(e) << origin;
    EXPECT_EQ(e->test_origin, "http://127.0.0.1:8123");
    EXPECT_EQ(e->authorization, "http://127.0.0.1:8123/authorize");
    EXPECT_EQ(e->token, "http://127.0.0.1:8123/token");
    EXPECT_EQ(e->userinfo, "http://127.0.0.1:8123/userinfo");
    EXPECT_EQ(e->key_set, "http://127.0.0.1:8123/jwks");
    EXPECT_EQ(e->revocation, "http://127.0.0.1:8123/revoke");
    EXPECT_EQ(e->issuers, std::vector<std::string>{"http://127.0.0.1:8123"});
  }
}

TEST(Endpoints, AnyOtherOriginIsRefused) {
  const char* refused[] = {
      "http://127.0.0.1",
      "http://127.0.0.1:80",
      "https://127.0.0.1:8123",
      "http://localhost:8123",
      "http://127.0.0.2:8123",
      "http://[::1]:8123",
      "http://127.0.0.1:8123/x",
      "http://127.0.0.1:8123//",
      "http://127.0.0.1:8123/?a=1",
      "http://127.0.0.1:8123?a",
      "http://127.0.0.1:8123/#top",
      "http://u@127.0.0.1:8123",
      "http://u:p@127.0.0.1:8123",
      "127.0.0.1:8123",
      "",
      "http://127.0.0.1:99999",
  };
  for (const char* origin : refused) {
    auto e = Endpoints::loopback(origin);
    ASSERT_FALSE(e) << origin;
    EXPECT_EQ(e.error(), (google_auth::AuthError{ErrorCode::invalid_request, "origin"})) << origin;
  }
}

TEST(Endpoints, GoogleEndpointsAreHttpsWithBothIssuerForms) {
  const Endpoints g = Endpoints::google();
  for (const auto& url : {g.authorization, g.token, g.userinfo, g.key_set, g.revocation})
    EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_EQ(g.issuers,
            (std::vector<std::string>{"https://accounts.google.com", "accounts.google.com"}));
  EXPECT_FALSE(g.test_origin);
}

TEST(Endpoints, PicturesOnlyFromGooglesPictureHostsOrUnderTheTestOrigin) {
  const Endpoints google = Endpoints::google();
  const Endpoints test = *Endpoints::loopback("http://127.0.0.1:8123");
  struct Case {
    const Endpoints& endpoints;
    const char* url;
    bool allowed;
  } cases[] = {
      {google, "https://lh3.googleusercontent.com/a/pic=s96-c", true},
      {google, "https://lh3.googleusercontent.com:443/a", true},  // the default port is none
      {google, "https://googleusercontent.com/a", false},
      {google, "https://lh3.googleusercontent.com.example.com/a", false},
      {google, "https://evilgoogleusercontent.com/a", false},
      {google, "http://lh3.googleusercontent.com/a", false},
      {google, "https://lh3.googleusercontent.com:8443/a", false},
      {google, "https://u@lh3.googleusercontent.com/a", false},
      {google, "https://lh3.googleusercontent.com/a#x", false},
      {test, "http://127.0.0.1:8123/picture.png", true},
      {test, "http://127.0.0.1:8123/picture.png#x", false},
      {test, "http://127.0.0.1:81234/picture.png", false},
      {test, "http://127.0.0.1:812/picture.png", false},
      {test, "https://lh3.googleusercontent.com/a", false},
  };
  for (const auto& c : cases) {
    auto address = google_auth::WebAddress::parse(c.url);
    const bool allowed = address && c.endpoints.avatar_allowed(*address);
    EXPECT_EQ(allowed, c.allowed) << c.url;
  }
}

TEST(OAuthClient, IdAndSecretArePlainBoundedTexts) {
  const std::string longest(256, 'a');
  struct Case {
    std::string id;
    std::optional<std::string> secret;
    bool accepted;
  } cases[] = {
      {"123-abc.apps.googleusercontent.com", std::nullopt, true},
      {"a~b_c", std::string("GOCSPX-s3cr.t_~"), true},
      {longest, longest, true},
      {"", std::nullopt, false},
      {longest + "a", std::nullopt, false},
      {"has space", std::nullopt, false},
      {"has/slash", std::nullopt, false},
      {"abc", std::string(""), false},
      {"abc", std::string("a b"), false},
      {"abc", longest + "a", false},
  };
  for (const auto& c : cases) {
    auto client = google_auth::OAuthClient::make(c.id, c.secret);
    EXPECT_EQ(client.has_value(), c.accepted) << c.id;
    if (!client) {
      EXPECT_EQ(client.error().reason, "client");
    }
  }
}

TEST(AnswerValues, DisplayTextsAreTrimmedBoundedAndFreeOfControls) {
  auto value = [](const char* text) { return models::json::Value{{"m", text}}; };
  EXPECT_EQ(google_auth::text(value("  Ann Example \u3000"), "m", 200), "Ann Example");
  EXPECT_EQ(google_auth::text(value("\u00e9\u00e9\u00e9"), "m", 3), "\u00e9\u00e9\u00e9");
  EXPECT_FALSE(google_auth::text(value("\u00e9\u00e9\u00e9\u00e9"), "m", 3));
  EXPECT_FALSE(google_auth::text(value("    "), "m", 200));
  EXPECT_FALSE(google_auth::text(value("Ann\tExample"), "m", 200));
  EXPECT_FALSE(google_auth::text(value("Ann\nExample"), "m", 200));
  EXPECT_FALSE(google_auth::text(value("Ann\u0085Example"), "m", 200));
  EXPECT_FALSE(google_auth::text(models::json::Value{{"m", 7}}, "m", 200));
  EXPECT_FALSE(google_auth::text(models::json::Value::array({"m"}), "m", 200));
  EXPECT_FALSE(google_auth::text(value("x"), "other", 200));
}

TEST(AnswerValues, OpaqueTokensAreVisibleAsciiAsTheyAre) {
  const models::json::Value token = "1//0g-token.value_~+/=";
  EXPECT_EQ(google_auth::opaque(&token, 64), "1//0g-token.value_~+/=");
  EXPECT_FALSE(google_auth::opaque(&token, 5));
  for (const models::json::Value& v :
       {models::json::Value("a b"), models::json::Value(""), models::json::Value(12),
        models::json::Value("t\u00e9"), models::json::Value(nullptr)})
    EXPECT_FALSE(google_auth::opaque(&v, 64)) << v.dump();
  EXPECT_FALSE(google_auth::opaque(nullptr, 64));
}

TEST(Encoding, Base64UrlIsStrict) {
  for (std::string bytes : {std::string(""), std::string("f"), std::string("fo"),
                            std::string("foo"), std::string("\xfb\xff\xfe", 3)}) {
    const std::string text = google_auth::base64url::encode(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_EQ(google_auth::base64url::decode(text), bytes) << text;
  }
  EXPECT_EQ(google_auth::base64url::encode("\xfb\xff"), "-_8");
  for (const char* refused : {"Zg==", "Zm8=", "+_8", "-/8", "Zh", "Z", "Zm9v!", "Zm 9v"})
    EXPECT_FALSE(google_auth::base64url::decode(refused)) << refused;
}

TEST(Encoding, FormValuesUsePlusForSpaces) {
  EXPECT_EQ(google_auth::form::encode("openid email profile"), "openid+email+profile");
  EXPECT_EQ(google_auth::form::encode("http://127.0.0.1:5/"), "http%3A%2F%2F127.0.0.1%3A5%2F");
  EXPECT_EQ(google_auth::form::encode("a*-._~+&=\u00e9"), "a*-._%7E%2B%26%3D%C3%A9");
  EXPECT_EQ(google_auth::form::decode("a+b%20c%zz%4"), "a b c%zz%4");
  EXPECT_EQ(google_auth::form::decode("%FFx%C3%A9"), "\uFFFDx\u00e9");
}

TEST(Secrets, RandomTokensAndTheChallenge) {
  auto a = google_auth::random_token();
  auto b = google_auth::random_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 43u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(google_auth::base64url::decode(*a)->size(), 32u);

  auto crypto = google_auth::Crypto::load();
  ASSERT_TRUE(crypto);
  // The challenge as another SHA-256 implementation computes it for this verifier.
  EXPECT_EQ(google_auth::pkce_challenge(*crypto, "dBjftJeZ4CVP-mJ92K9XEFMSt-gUZ23gfg1w-QNyw-M"),
            "Vu-lf0ENkVYkU3IJ5V1OzVEVpxU41VublKsV3N5sJQ4");

  EXPECT_TRUE(google_auth::same_secret("abc", "abc"));
  EXPECT_FALSE(google_auth::same_secret("abd", "abc"));
  EXPECT_FALSE(google_auth::same_secret("ab", "abc"));
  EXPECT_FALSE(google_auth::same_secret("", "abc"));
}

TEST(Crypto, ALibraryThatCannotBeLoadedOrLacksTheFunctionsIsNone) {
  EXPECT_FALSE(google_auth::Crypto::load("libostrel-no-such-library.so"));
  EXPECT_FALSE(google_auth::Crypto::load("libz.so.1"));
}

}  // namespace
