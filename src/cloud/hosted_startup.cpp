#include "cloud/hosted_startup.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <boost/url/ipv6_address.hpp>
#include <boost/url/pct_string_view.hpp>

namespace cloud {

namespace {

constexpr std::string_view kOriginRefused =
    "The Tarvik address must be an https origin, or http on this Mac for development.";
constexpr std::string_view kTokenRefused = "Invalid Tarvik device token.";

models::AppError refused() {
  return models::AppError::bad_request(kOriginRefused);
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere, as
// browsers read an address typed or pasted by a person.
std::string clean_input(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

bool is_forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '#':
    case '%':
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

// One part of a dotted IPv4 address in any of the forms browsers accept: decimal, octal with a
// leading zero, hexadecimal after "0x".
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (radix == 16 && is_hex(c))
      d = lower(c) - 'a' + 10;
    else
      return std::nullopt;
    if (d >= radix) return std::nullopt;
    value = value * radix + static_cast<uint64_t>(d);
    if (value > 0xffffffffull) value = 0x100000000ull;  // past any valid address; stays refused
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// A host whose last label is a number is an IPv4 address, and must then parse as one.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), is_hex);
  return false;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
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
  uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The bracketed, shortest form: lower-case hex pieces, the first longest run of two or more
// zero pieces written as "::".
std::optional<std::string> parse_ipv6(std::string_view inside) {
  auto parsed = boost::urls::parse_ipv6_address(inside);
  if (!parsed) return std::nullopt;
  auto bytes = parsed->to_bytes();
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < 8; ++i) pieces[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
  int best_start = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len && j - i >= 2) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += (i == 0) ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string piece;
    unsigned v = pieces[i];
    do {
      piece.insert(piece.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  for (char c : domain) lowered.push_back(lower(c));
  bool has_ace_label = lowered.starts_with("xn--") || lowered.find(".xn--") != std::string::npos;
  if (ascii && !has_ace_label) return lowered;
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()), &out,
                          IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || !out) {
    if (out) idn2_free(out);
    return std::nullopt;
  }
  std::string result(reinterpret_cast<char*>(out));
  idn2_free(out);
  for (char& c : result) c = lower(c);
  return result;
}

std::optional<std::string> parse_host(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '[') {
    if (raw.size() < 2 || raw.back() != ']') return std::nullopt;
    return parse_ipv6(raw.substr(1, raw.size() - 2));
  }
  auto encoded = boost::urls::make_pct_string_view(raw);
  if (!encoded) return std::nullopt;
  std::string decoded = encoded->decode();
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  auto ascii = domain_to_ascii(decoded);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace

models::json::Read<HostedStartup> HostedStartup::from_json(const models::json::Value& v,
                                                           const std::string& path) {
  auto o = JTRY(models::json::Object::open(v, path, models::json::Unknown::refuse));
  HostedStartup out;
  out.baseUrl = JTRY(o.str("baseUrl"));
  out.token = JTRY(o.str("token"));
  JTRY(o.finish());
  return out;
}

bool is_device_token(std::string_view token) {
  if (token.size() != 47 || !token.starts_with("tvd_")) return false;
  for (char c : token.substr(4))
    if (!(is_ascii_alpha(c) || is_digit(c) || c == '_' || c == '-')) return false;
  return true;
}

std::expected<void, std::string> HostedStartup::validate() const {
  if (auto o = origin(baseUrl); !o) return std::unexpected(o.error().message);
  if (!is_device_token(token)) return std::unexpected(std::string(kTokenRefused));
  return {};
}

models::Result<std::string> origin(std::string_view address) {
  std::string input = clean_input(address);
  std::string_view rest = input;

  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(rest[0]))
    return std::unexpected(refused());
  std::string scheme;
  for (char c : rest.substr(0, colon)) {
    if (!(is_ascii_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'))
      return std::unexpected(refused());
    scheme.push_back(lower(c));
  }
  if (scheme != "http" && scheme != "https") return std::unexpected(refused());
  rest.remove_prefix(colon + 1);

  // For web schemes any run of slashes (either way) leads to the authority.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  size_t end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view after = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (!(after.empty() || after == "/" || after == "\\")) return std::unexpected(refused());
  if (authority.find('@') != std::string_view::npos) return std::unexpected(refused());

  std::string_view host_text = authority;
  std::string_view port_text;
  bool has_port = false;
  size_t host_end = 0;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(refused());
    host_end = close + 1;
  } else {
    host_end = authority.find(':');
    if (host_end == std::string_view::npos) host_end = authority.size();
  }
  host_text = authority.substr(0, host_end);
  if (host_end < authority.size()) {
    if (authority[host_end] != ':') return std::unexpected(refused());
    has_port = true;
    port_text = authority.substr(host_end + 1);
  }

  auto host = parse_host(host_text);
  if (!host) return std::unexpected(refused());

  std::optional<uint32_t> port;
  if (has_port && !port_text.empty()) {
    uint32_t value = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return std::unexpected(refused());
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 65535) return std::unexpected(refused());
    }
    uint32_t default_port = scheme == "https" ? 443 : 80;
    if (value != default_port) port = value;
  }

  bool loopback = *host == "localhost" || *host == "127.0.0.1" || *host == "[::1]";
  if (scheme == "http" && !loopback) return std::unexpected(refused());

  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace cloud
