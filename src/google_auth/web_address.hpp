#pragma once
// An http or https address read the way a browser reads it, for the one address of the sign-in
// that comes from outside: the profile picture named by Google's userinfo answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace google_auth {

struct WebAddress {
  std::string scheme;  // "http" or "https"
  bool has_userinfo = false;
  std::string host;              // serialised
  std::optional<uint16_t> port;  // none when absent or the scheme's default
  std::string path_and_query;    // from the first "/", percent-encoded where a browser would
  bool has_fragment = false;

  // None unless the text is an http or https address with a host.
  static std::optional<WebAddress> parse(std::string_view text);

  // The address without its fragment, as it is requested.
  std::string text() const;
};

}  // namespace google_auth
