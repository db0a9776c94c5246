/*
 * Checks the relay address and device token handed over at start-up. validate() tries the address
 * first, so when both are bad the address error is the one returned. It drops the normalised
 * origin, so a caller that needs that text calls origin() itself.
 */
#include "cloud/hosted_startup.hpp"

#include "models/text.hpp"
#include "weburl/weburl.hpp"

namespace cloud {

namespace {

constexpr std::string_view kOriginRefused =
    "The Tarvik address must be an https origin, or http on this Mac for development.";
constexpr std::string_view kTokenRefused = "Invalid Tarvik device token.";

models::AppError refused() {
  return models::AppError::bad_request(kOriginRefused);
}

}  // namespace

models::json::Read<HostedStartup> HostedStartup::from_json(const models::json::Value& v,
                                                           const std::string& path) {
  return models::json::read_record<HostedStartup>(v, path);
}

bool is_device_token(std::string_view token) {
  // The text is 47 characters long in all: 4 for the prefix, then exactly 43.
  return token.starts_with("tvd_") &&
         models::text::is_ascii_identifier(token.substr(4), "_-", 43, 43);
}

models::Status HostedStartup::validate() const {
  TRY_STATUS(origin(baseUrl));
  if (!is_device_token(token)) return std::unexpected(models::AppError::bad_request(kTokenRefused));
  return {};
}

models::Result<std::string> origin(std::string_view address) {
  const std::string input = weburl::clean_input(address);
  auto split = weburl::split_scheme(input);
  if (!split || (split->scheme != "http" && split->scheme != "https"))
    return std::unexpected(refused());
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  // A user part, even an empty one before "@", has no place in a relay address.
  if (!authority || authority->has_userinfo) return std::unexpected(refused());
  const std::string_view after = authority->after;
  // A lone backslash is accepted like a lone slash; a path such as "/v1" is refused.
  if (!(after.empty() || after == "/" || after == "\\")) return std::unexpected(refused());

  const std::string& host = authority->host;
  const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  if (split->scheme == "http" && !loopback) return std::unexpected(refused());

  std::string out = split->scheme + "://" + host;
  if (authority->port) out += ":" + std::to_string(*authority->port);
  return out;
}

}  // namespace cloud
