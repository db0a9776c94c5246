#pragma once
// The hosted-relay sign-in that the desktop app may pass in the start-up line, and the check of
// the relay address it names.

#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace cloud {

struct HostedStartup {
  std::string baseUrl;
  std::string token;  // the device token: a credential, never written anywhere

  // Reads the record; unknown and repeated members are refused.
  static models::json::Read<HostedStartup> from_json(const models::json::Value& v,
                                                     const std::string& path);

  // Success, or a 400 error with the sentence that refuses the whole start-up line.
  models::Status validate() const;
};

constexpr auto fields(models::json::Of<HostedStartup>) {
  namespace json = models::json;
  std::tuple members{
      json::required("baseUrl", &HostedStartup::baseUrl),
      json::required("token", &HostedStartup::token),
  };
  return json::record<HostedStartup>(json::UnknownKeys::refuse, members);
}

// True for the device-token form: "tvd_" and 43 letters, digits, "_" or "-".
bool is_device_token(std::string_view token);

// The normalised relay origin (scheme, "://", ASCII host, ":port" unless it is the scheme's
// default), or a 400 error. Only https, or http to this Mac, with nothing after the host but one
// "/", is accepted.
models::Result<std::string> origin(std::string_view address);

}  // namespace cloud
