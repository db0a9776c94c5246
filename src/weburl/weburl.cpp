#include "weburl/weburl.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <vector>

#include <boost/url/ipv6_address.hpp>

#include "models/text.hpp"

namespace weburl {

namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || models::text::is_ascii_control(c) || c == '%';
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    parts.push_back(
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal after "0x" (a
// bare "0x" is zero). Values stop growing past 2^32, where every form is refused anyway.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = std::min<uint64_t>(value * radix + static_cast<unsigned>(d), uint64_t{1} << 40);
  }
  return value;
}

// A domain whose last label (a single trailing dot aside) is a number is meant as an IPv4
// address, and must then parse as one.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return ipv4_number(last).has_value();
}

// Up to four parts, all but the last below 256, the last filling the bytes that remain.
std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Bracketed, lower-case hex pieces without leading zeros, the first longest run of two or more
// zero pieces written as "::". An embedded IPv4 tail is written as hex pieces too.
std::optional<std::string> parse_ipv6(std::string_view inside) {
  auto address = boost::urls::parse_ipv6_address(inside);
  if (!address) return std::nullopt;
  const auto bytes = address->to_bytes();
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  size_t best = 8, best_len = 1;
  for (size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (pieces[i] >> shift) & 15;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The host of a non-special scheme keeps its spelling; controls and bytes outside printable
// ASCII are percent-encoded, and an existing "%" stays as written.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : input) {
    if (is_forbidden_host_char(c)) return std::nullopt;
    if (models::text::is_c0_control(c) || c > 0x7e) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool has_ace_label(std::string_view domain) {
  for (auto label : split_dots(domain))
    if (label.size() >= 4 && lowered(label.substr(0, 4)) == "xn--") return true;
  return false;
}

}  // namespace

std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<SchemeSplit> split_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text[0])) return std::nullopt;
  size_t colon = 1;
  while (colon < text.size() && models::text::is_ascii_alnum(text[colon], "+-.")) ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;
  return SchemeSplit{lowered(text.substr(0, colon)), text.substr(colon + 1)};
}

std::optional<Authority> parse_authority(std::string_view scheme, std::string_view rest) {
  // A file URL's host has rules of its own (no user, no port, "localhost" means none).
  if (scheme == "file") return std::nullopt;
  const bool special = is_special(scheme);
  std::string_view stops = "/\\?#";
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else {
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    stops = "/?#";
  }
  const size_t end = rest.find_first_of(stops);
  std::string_view authority = rest.substr(0, end);
  Authority out;
  if (end != std::string_view::npos) out.after = rest.substr(end);

  // Everything up to the last "@" is the user part; a host must follow it.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.has_userinfo = true;
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }

  // The port starts at the first ":" outside brackets, so an IPv6 address keeps its colons.
  size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < authority.size() && port_colon == std::string_view::npos; ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) port_colon = i;
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  const bool has_port = port_colon != std::string_view::npos;
  const std::string_view port_text = has_port ? authority.substr(port_colon + 1) : "";

  if (host_text.empty()) {
    // Only a non-special scheme may have an empty host, and then with no port.
    if (special || has_port) return std::nullopt;
    return out;
  }
  auto host = parse_host(host_text, special);
  if (!host) return std::nullopt;
  out.host = std::move(*host);

  if (!port_text.empty()) {
    uint32_t port = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      if (port > 65'535) return std::nullopt;
    }
    if (default_port(scheme) != port) out.port = static_cast<uint16_t>(port);
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // A NUL would end the text IDNA sees and let the rest through unchecked; it is refused anyway.
  if (domain.empty() || domain.find('\0') != std::string_view::npos) return std::nullopt;
  // Plain ASCII needs only lower-casing, unless a label claims to be IDNA-encoded: that one must
  // decode to a valid name.
  if (std::all_of(domain.begin(), domain.end(), is_ascii) && !has_ace_label(domain))
    return lowered(domain);
  const std::string text(domain);
  uint8_t* ascii = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(text.c_str()), &ascii,
                                IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || ascii == nullptr) {
    idn2_free(ascii);
    return std::nullopt;
  }
  std::string out = lowered(reinterpret_cast<const char*>(ascii));
  idn2_free(ascii);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (input.size() < 2 || !input.ends_with(']')) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii)
    if (is_forbidden_domain_char(c)) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace weburl
