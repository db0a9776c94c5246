#pragma once
// The signed-in user's profile from Google's userinfo answer, made sure to be the ID token's
// subject, with the picture embedded as a data URL so that the desktop app never has to contact
// Google itself.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include "google_auth/auth_error.hpp"
#include "google_auth/endpoints.hpp"
#include "google_auth/provider_client.hpp"
#include "models/codec.hpp"

namespace google_auth {

struct Profile {
  std::string sub;
  std::string email;
  bool email_verified = false;
  std::optional<std::string> name;
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
  std::optional<std::string> avatar;  // a data URL of the picture

  bool operator==(const Profile&) const = default;
};

// Every key is always written, an absent text as null.
constexpr auto fields(models::json::Of<Profile>) {
  namespace json = models::json;
  using R = Profile;
  std::tuple members{
      json::required("sub", &R::sub),
      json::required("email", &R::email),
      json::required("emailVerified", &R::email_verified),
      json::required("name", &R::name),
      json::required("givenName", &R::given_name),
      json::required("familyName", &R::family_name),
      json::required("avatar", &R::avatar),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

inline constexpr size_t kMaxUserinfoBytes = 65'536;
inline constexpr size_t kMaxPictureBytes = 524'288;

// Asks the userinfo endpoint with the access token, checks the answer against the ID token's
// subject and reads the profile; a picture that cannot be had is left out.
AuthResult<Profile> read_profile(const ProviderClient& client, const Endpoints& endpoints,
                                 std::string_view access_token, std::string_view subject,
                                 std::stop_token stop = {});

// The picture's data URL when the answer is an image whose bytes agree with its type: PNG, GIF,
// JPEG or WebP.
std::optional<std::string> picture_data_url(const Reply& reply);

}  // namespace google_auth
