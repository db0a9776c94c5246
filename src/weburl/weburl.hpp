#pragma once
// Web addresses read the way browsers read them: the scheme, the authority, and the host in the
// form browsers serialise it (a domain in lower-case ASCII, an IPv4 address in dotted decimal, an
// IPv6 address in brackets and compressed, an opaque host for other schemes). Each caller keeps
// its own rules about which addresses it accepts; these are only the shared readings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace weburl {

// The text with leading and trailing C0 controls and spaces gone, and tabs and line breaks
// removed wherever they stand, as a browser reads an address typed or pasted by a person.
std::string clean_input(std::string_view text);

// http, https, ws, wss, ftp and file: the schemes with hosts that are domains or addresses.
bool is_special(std::string_view scheme);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none for any other scheme.
std::optional<uint16_t> default_port(std::string_view scheme);

struct SchemeSplit {
  std::string scheme;     // lower-cased
  std::string_view rest;  // everything after the ":"
};

// The scheme at the start of the text (a letter, then letters, digits, "+", "-" or "."; then
// ":"); none when the text does not start with one.
std::optional<SchemeSplit> split_scheme(std::string_view text);

struct Authority {
  bool has_userinfo = false;     // an "@" stood in the authority, even with nothing before it
  std::string host;              // serialised; empty only for a non-special scheme
  std::optional<uint16_t> port;  // none when absent, empty or the scheme's default
  std::string_view after;        // what follows the authority: path, query and fragment
};

// The authority of `rest` (what follows "scheme:" for the lower-case `scheme`), for any scheme
// but file. A special scheme skips any run of "/" and "\" before it and ends it at "/", "\", "?"
// or "#"; another scheme needs "//" and ends it at "/", "?" or "#". None when there is no
// authority, or its host or port does not parse.
std::optional<Authority> parse_authority(std::string_view scheme, std::string_view rest);

// "%" and two hex digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// The ASCII form of a domain (already percent-decoded UTF-8), lower-cased: ASCII labels as they
// are, labels with other characters or starting "xn--" through IDNA (non-transitional). None when
// IDNA refuses it or it is empty.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// The serialised host, or none when it does not parse. For a special scheme: "[...]" an IPv6
// address, otherwise the percent-decoded domain in ASCII, refused with a forbidden code point,
// and read as an IPv4 address (decimal, octal or hex parts) when its last label is a number. For
// another scheme: an IPv6 address, or an opaque host kept as written (controls and non-ASCII
// percent-encoded).
std::optional<std::string> parse_host(std::string_view input, bool special);

}  // namespace weburl
