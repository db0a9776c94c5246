/*
 * Turns a userinfo answer into a profile. `read_profile` checks the answer in steps, each with its
 * own refusal reason, and asks for the picture last, so a refused profile never causes a second
 * request. `fetch_avatar` gets the picture and `picture_data_url` decides whether its bytes may be
 * embedded. A failure in those two costs the avatar alone, not the profile.
 */
#include "google_auth/profile.hpp"

#include "google_auth/answer_values.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"

namespace google_auth {

namespace json = models::json;

namespace {

std::unexpected<AuthError> refused(std::string_view reason) {
  return fail(ErrorCode::profile_failed, reason);
}

struct Signature {
  std::string_view media_type;
  // Checked before `matches` runs, so a matcher may index up to this length without a check of its
  // own.
  size_t at_least;
  bool (*matches)(std::string_view body);
};

// "GIF8" covers both GIF87a and GIF89a. WebP has "RIFF" at 0, a four-byte size and "WEBP" at 8,
// which makes 12 bytes, so 13 asks for at least one byte after them. It also keeps `substr(8, 4)`
// within the body, as it throws when it starts past the end.
constexpr Signature kPictureKinds[] = {
    {"image/png", 8, [](std::string_view b) { return b.starts_with("\x89PNG\r\n\x1a\n"); }},
    {"image/gif", 4, [](std::string_view b) { return b.starts_with("GIF8"); }},
    {"image/jpeg", 3, [](std::string_view b) { return b.starts_with("\xFF\xD8\xFF"); }},
    {"image/webp", 13,
     [](std::string_view b) { return b.starts_with("RIFF") && b.substr(8, 4) == "WEBP"; }},
};

// The media type of a content-type header: visible ASCII (the space and the tab allowed), the
// part before any ";" trimmed and in lower case.
std::optional<std::string> media_type(const net::AnswerHead& head) {
  auto content_type = head.header("content-type");
  if (!content_type) return std::nullopt;
  for (char c : *content_type) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  // Without a ";" `find` gives npos and the whole value is kept. " Image/PNG ; q=1" becomes
  // "image/png".
  std::string_view type = content_type->substr(0, content_type->find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return models::text::to_lower_ascii(type);
}

std::optional<std::string> fetch_avatar(const ProviderClient& client, const Endpoints& endpoints,
                                        std::string_view picture, std::stop_token stop) {
  auto address = WebAddress::parse(picture);
  // The check and the request use the same parsed address, so what is fetched is what was allowed.
  // The request carries no access token.
  if (!address || !endpoints.avatar_allowed(*address)) return std::nullopt;
  net::ClientRequest request;
  request.method = "GET";
  request.url = address->text();
  auto reply = client.send(std::move(request), kMaxPictureBytes, BodyWanted::on_success, stop);
  if (!reply || !reply->success() || !reply->whole()) return std::nullopt;
  return picture_data_url(*reply);
}

}  // namespace

std::optional<std::string> picture_data_url(const Reply& reply) {
  auto type = media_type(reply.head);
  if (!type) return std::nullopt;
  for (const Signature& kind : kPictureKinds) {
    // The declared type picks the one signature that counts: PNG bytes sent as image/jpeg are
    // refused, not relabelled. At the 524,288-byte limit the base64 text is about 699,000
    // characters.
    if (*type != kind.media_type) continue;
    if (reply.body.size() < kind.at_least || !kind.matches(reply.body)) return std::nullopt;
    return "data:" + *type + ";base64," + models::base64::encode(reply.body);
  }
  return std::nullopt;
}

AuthResult<Profile> read_profile(const ProviderClient& client, const Endpoints& endpoints,
                                 std::string_view access_token, std::string_view subject,
                                 std::stop_token stop) {
  net::ClientRequest request;
  request.method = "GET";
  request.url = endpoints.userinfo;
  request.headers = {{"Authorization", "Bearer " + std::string(access_token)},
                     {"Accept", "application/json"}};
  auto reply = client.send(std::move(request), kMaxUserinfoBytes, BodyWanted::on_success, stop);
  if (!reply) return fail(ErrorCode::network, "userinfo");
  if (!reply->success()) return refused("status");
  if (!reply->whole()) return refused("response");
  auto userinfo = json::parse(reply->body, json::Duplicates::keep_last);
  if (!userinfo) return refused("response");
  const json::Value& u = *userinfo;

  const json::Value* sub = json::member(u, "sub");
  // Must come before any other member is used: it ties this answer to the user the ID token named.
  // A missing or non-string "sub" is refused like a different one.
  if (!sub || !sub->is_string() || sub->get_ref<const std::string&>() != subject)
    return refused("subject");
  auto email = text(u, "email", 320);
  if (!email || email->find('@') == std::string::npos) return refused("email");

  Profile profile;
  profile.sub = std::string(subject);
  profile.email = std::move(*email);
  const json::Value* verified = json::member(u, "email_verified");
  // Accepts the boolean true and the exact string "true". Anything else, such as "True", 1 or a
  // missing member, leaves the address unverified without refusing the profile.
  profile.email_verified =
      verified && ((verified->is_boolean() && verified->get<bool>()) ||
                   (verified->is_string() && verified->get_ref<const std::string&>() == "true"));
  auto picture = text(u, "picture", 2048);
  profile.name = text(u, "name", 200);
  profile.given_name = text(u, "given_name", 200);
  profile.family_name = text(u, "family_name", 200);
  if (picture) profile.avatar = fetch_avatar(client, endpoints, *picture, stop);
  return profile;
}

}  // namespace google_auth
