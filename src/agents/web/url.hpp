#pragma once
// Web addresses of the public web reader, read and joined the way browsers read them: an absolute
// address with its scheme, whether it carries a user name or a password, its host as browsers
// serialise it, its port, path, query and fragment, and the address text browsers would show.
// Addresses of the http and https schemes are read whole; any other scheme is only named, so the
// reader can refuse it by name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agents::web {

struct Url {
  std::string scheme;                   // lower-cased
  bool has_credentials = false;         // a user name or a password that is not empty
  std::string host;                     // serialised: a domain in ASCII, dotted IPv4, "[...]" IPv6
  std::optional<uint16_t> port;         // none when absent or the scheme's default
  std::string path;                     // "/" and on, percent-encoded as browsers send it
  std::optional<std::string> query;     // without its "?"
  std::optional<std::string> fragment;  // without its "#"

  // Whether the scheme is http or https, the only ones whose parts above are all read.
  bool is_web() const { return scheme == "http" || scheme == "https"; }
  // The port to connect to: the explicit one, else 80 for http and 443 for https.
  uint16_t effective_port() const;
  // The whole address, as browsers serialise it.
  std::string text() const;
  // The same without its query and fragment.
  std::string text_without_query() const;
};

// An absolute address; none when it does not parse. Leading and trailing C0 controls and spaces
// are dropped and tabs and line breaks removed, as a browser reads a pasted address.
std::optional<Url> parse_url(std::string_view text);

// `reference` (absolute, scheme-relative, path, query or fragment) resolved against the http or
// https `base`; none when the result does not parse.
std::optional<Url> join_url(const Url& base, std::string_view reference);

}  // namespace agents::web
