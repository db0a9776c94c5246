// The profile read from the userinfo answer, and the picture embedded with it.

#include <gtest/gtest.h>

#include <string>

#include "google_auth/endpoints.hpp"
#include "google_auth/profile.hpp"
#include "models/ids.hpp"
#include "support/fake_oauth_provider.hpp"

namespace {

using nlohmann::json;
using testing_support::FakeOAuthProvider;
using testing_support::ScriptedAnswer;

// Reads profiles from a local fake provider that plays both the userinfo and the picture endpoint.
// Through Profiles, a test scripts the answer for a path, reads the profile with a client built on
// the provider's origin, and then checks the result or the requests the provider recorded. The
// subject and the email decide whether there is a profile at all, and a bad one fails with its
// reason. The name and the picture are optional: an unusable value only leaves its field empty.
// Table rows share one provider, so the answer must be scripted before each read.
constexpr const char* kSubject = "fake-subject-0001";
// Only the first eight bytes, the PNG signature, are real; the rest is no image data, so accepting
// this shows that the check looks no deeper.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-png";

struct Profiles {
  // The order of these members matters: the endpoints need the running provider's origin, and the
  // client is made from the endpoints.
  FakeOAuthProvider provider;
  google_auth::Endpoints endpoints = *google_auth::Endpoints::loopback(provider.origin());
  google_auth::ProviderClient client = *endpoints.http();

  // The expected subject is passed in apart from the answer, so a userinfo with another "sub"
  // fails although it is well formed.
  google_auth::AuthResult<google_auth::Profile> read(const json& userinfo) {
    provider.server().script("/userinfo", ScriptedAnswer::json(200, userinfo.dump()));
    return google_auth::read_profile(client, endpoints, "ya29.token", kSubject);
  }
  json with(const char* name, json value) {
    json u = FakeOAuthProvider::userinfo();
    // A discarded value removes the key, while nullptr leaves the key with a JSON null; the tables
    // use both, as a missing member and a null one are different input.
    if (value.is_discarded())
      u.erase(name);
    else
      u[name] = std::move(value);
    return u;
  }
  std::string picture_url() const { return provider.origin() + "/picture"; }
};

TEST(Profile, TheUserinfoRequestAndAFullProfile) {
  Profiles p;
  json u = FakeOAuthProvider::userinfo();
  // The spaces around the address are trimmed off in the profile.
  u["email"] = "  ann@example.com ";
  u["picture"] = p.picture_url();
  // The type is matched without regard to case and without its parameter: "IMAGE/PNG; q=1" becomes
  // "image/png" in the data URL checked below.
  p.provider.server().script("/picture", ScriptedAnswer::text(200, "IMAGE/PNG; q=1", kPng));
  auto profile = p.read(u);
  ASSERT_TRUE(profile) << profile.error().reason;
  EXPECT_EQ(profile->sub, kSubject);
  EXPECT_EQ(profile->email, "ann@example.com");
  EXPECT_TRUE(profile->email_verified);
  EXPECT_EQ(profile->name, "Ann Example");
  EXPECT_EQ(profile->given_name, "Ann");
  EXPECT_EQ(profile->family_name, "Example");
  EXPECT_EQ(profile->avatar, "data:image/png;base64," + models::base64::encode(kPng));

  auto requests = p.provider.requests_to("/userinfo");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer ya29.token");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[0].header("user-agent"), "Ostrel-Desktop");
  auto picture = p.provider.requests_to("/picture");
  ASSERT_EQ(picture.size(), 1u);
  // The access token goes to the userinfo endpoint only; the picture is requested without it.
  EXPECT_FALSE(picture[0].header("authorization"));
}

TEST(Profile, UnusableAnswersFailWithTheirReason) {
  Profiles p;
  struct Case {
    const char* what;
    json userinfo;
    const char* reason;
  } cases[] = {
      {"another subject", p.with("sub", "fake-subject-0002"), "subject"},
      {"a numeric subject", p.with("sub", 1), "subject"},
      {"no email", p.with("email", json(json::value_t::discarded)), "email"},
      {"email without @", p.with("email", "ann.example.com"), "email"},
      {"empty email", p.with("email", ""), "email"},
      {"email of 321", p.with("email", std::string(309, 'a') + "@example.com"), "email"},
  };
  // Each row changes one member of a good answer, so the reason can only come from that member.
  // The error code is the same throughout, and only the reason tells the cases apart.
  for (const auto& c : cases) {
    auto profile = p.read(c.userinfo);
    ASSERT_FALSE(profile) << c.what;
    EXPECT_EQ(profile.error().code, google_auth::ErrorCode::profile_failed) << c.what;
    EXPECT_EQ(profile.error().reason, c.reason) << c.what;
  }
  // "@example.com" has 12 characters, so 308 + 12 = 320 is still accepted, while the row with 309
  // makes 321 and is refused.
  EXPECT_TRUE(p.read(p.with("email", std::string(308, 'a') + "@example.com")));

  // The body "{}" has no subject either, yet the reason is "status": the status is checked before
  // the content.
  p.provider.server().script("/userinfo", ScriptedAnswer::json(401, "{}"));
  EXPECT_EQ(google_auth::read_profile(p.client, p.endpoints, "t", kSubject).error().reason,
            "status");
  p.provider.server().script("/userinfo", ScriptedAnswer::text(200, "text/html", "<html>"));
  EXPECT_EQ(google_auth::read_profile(p.client, p.endpoints, "t", kSubject).error().reason,
            "response");
  // This is valid JSON, but a string of 70,002 bytes instead of an object, so it fails as a
  // response and not for a missing subject.
  p.provider.server().script("/userinfo",
                             ScriptedAnswer::json(200, "\"" + std::string(70'000, 'a') + "\""));
  EXPECT_EQ(google_auth::read_profile(p.client, p.endpoints, "t", kSubject).error().reason,
            "response");
}

TEST(Profile, OptionalTextsAndTheVerifiedFlag) {
  Profiles p;
  struct Case {
    json userinfo;
    // Only a JSON true or the exact string "true" counts as verified. "True", 1 and a missing
    // member give false, and none of them fails the profile.
    bool verified;
    // A name with a line feed, one of 201 characters and a null are dropped whole, not cleaned or
    // cut.
    std::optional<std::string> name;
  } cases[] = {
      {p.with("email_verified", "true"), true, "Ann Example"},
      {p.with("email_verified", "True"), false, "Ann Example"},
      {p.with("email_verified", 1), false, "Ann Example"},
      {p.with("email_verified", json(json::value_t::discarded)), false, "Ann Example"},
      {p.with("name", "Ann\nExample"), true, std::nullopt},
      {p.with("name", std::string(201, 'a')), true, std::nullopt},
      {p.with("name", nullptr), true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto profile = p.read(c.userinfo);
    ASSERT_TRUE(profile) << c.userinfo.dump();
    EXPECT_EQ(profile->email_verified, c.verified) << c.userinfo.dump();
    EXPECT_EQ(profile->name, c.name) << c.userinfo.dump();
  }
}

TEST(Profile, APictureThatCannotBeHadIsLeftOut) {
  Profiles p;
  const std::string gif = "GIF89a-rest";
  // The hyphen ends the last hex escape; a letter from a to f in its place would be read as part
  // of it.
  const std::string jpeg = "\xFF\xD8\xFF\xE0-rest";
  // The length is needed because the text holds zero bytes: without it the string would end after
  // 5 of its 16 bytes.
  const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
  struct Case {
    const char* what;
    std::string content_type;
    std::string body;
    int status;
    // Whether a picture is expected; the profile itself must succeed in every row.
    bool avatar;
  } cases[] = {
      {"gif", "image/gif", gif, 200, true},
      {"jpeg", "image/jpeg", jpeg, 200, true},
      {"webp", " image/webp ;x=1", webp, 200, true},
      {"a png labelled jpeg", "image/jpeg", kPng, 200, false},
      {"svg", "image/svg+xml", "<svg/>", 200, false},
      {"too short a png", "image/png", kPng.substr(0, 7), 200, false},
      {"a control in the type", "image/png\x01", kPng, 200, false},
      {"status 404", "image/png", kPng, 404, false},
      {"524,289 bytes", "image/png", kPng + std::string(524'289 - kPng.size(), 'x'), 200, false},
      {"524,288 bytes", "image/png", kPng + std::string(524'288 - kPng.size(), 'x'), 200, true},
  };
  // The declared type and the first bytes must agree, so PNG bytes labelled as JPEG give no
  // picture. The size limit is inclusive: 512 * 1024 = 524,288 bytes pass and one more does not.
  // Both sizes count the signature, hence the subtraction of kPng.size().
  for (const auto& c : cases) {
    p.provider.server().script("/picture", ScriptedAnswer::text(c.status, c.content_type, c.body));
    auto profile = p.read(p.with("picture", p.picture_url()));
    ASSERT_TRUE(profile) << c.what;
    EXPECT_EQ(profile->avatar.has_value(), c.avatar) << c.what;
  }
}

TEST(Profile, PicturesElsewhereAreNeverRequested) {
  Profiles p;
  const size_t before = p.provider.server().request_count();
  // A picture is fetched only from the provider's own origin, with scheme and port both compared.
  // A fragment or an unparsable address rules it out as well.
  for (std::string url : {"https://127.0.0.1:" + std::to_string(p.provider.port()) + "/picture",
                          p.picture_url() + "#frag", std::string("not a url"),
                          "http://127.0.0.1:" + std::to_string(p.provider.port() + 1) + "/p"}) {
    auto profile = p.read(p.with("picture", url));
    ASSERT_TRUE(profile) << url;
    EXPECT_FALSE(profile->avatar) << url;
  }
  // Only the four userinfo requests.
  EXPECT_EQ(p.provider.server().request_count(), before + 4);
  EXPECT_TRUE(p.provider.requests_to("/picture").empty());
}

TEST(Profile, TheResultLineFormWritesEveryKeyInByteOrder) {
  // The members are set by position, so a reordered Profile would change what this writes; "Ann"
  // is the given name.
  google_auth::Profile profile{"sub-1", "a@b.c",      true,        std::nullopt,
                               "Ann",   std::nullopt, std::nullopt};
  // Absent values are written as null instead of being left out, so a reader finds all seven keys
  // each time. In byte order "email" comes before "emailVerified", being its prefix.
  EXPECT_EQ(models::json::dump(models::json::write<models::json::Sorted>(profile)),
            R"({"avatar":null,"email":"a@b.c","emailVerified":true,"familyName":null,)"
            R"("givenName":"Ann","name":null,"sub":"sub-1"})");
}

}  // namespace
