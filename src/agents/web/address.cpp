#include "agents/web/address.hpp"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>

#include "models/text.hpp"

namespace agents::web {

namespace {

struct Range {
  std::array<uint8_t, 4> start;
  unsigned bits;
};

// The ranges no reader may contact.
constexpr std::array<Range, 14> kRefusedV4{{
    {{0, 0, 0, 0}, 8},        // this network
    {{10, 0, 0, 0}, 8},       // private
    {{100, 64, 0, 0}, 10},    // shared address space
    {{127, 0, 0, 0}, 8},      // loopback
    {{169, 254, 0, 0}, 16},   // link-local
    {{172, 16, 0, 0}, 12},    // private
    {{192, 0, 0, 0}, 24},     // protocol assignments
    {{192, 0, 2, 0}, 24},     // documentation
    {{192, 168, 0, 0}, 16},   // private
    {{198, 18, 0, 0}, 15},    // benchmarking
    {{198, 51, 100, 0}, 24},  // documentation
    {{203, 0, 113, 0}, 24},   // documentation
    {{224, 0, 0, 0}, 4},      // multicast
    {{240, 0, 0, 0}, 4},      // reserved, the broadcast address among them
}};

uint32_t number_of(std::array<uint8_t, 4> a) {
  return (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
}

// The first `bits` bits of the sixteen bytes equal those of `prefix`.
bool has_prefix(const std::array<uint8_t, 16>& b, std::initializer_list<uint8_t> prefix,
                unsigned bits) {
  size_t i = 0;
  for (uint8_t p : prefix) {
    if (bits == 0) return true;
    const unsigned take = bits < 8 ? bits : 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - take));
    if ((b[i] & mask) != (p & mask)) return false;
    bits -= take;
    ++i;
  }
  return bits == 0;
}

std::array<uint8_t, 4> four_at(const std::array<uint8_t, 16>& b, size_t at) {
  return {b[at], b[at + 1], b[at + 2], b[at + 3]};
}

constexpr std::array<std::string_view, 7> kPrivateSuffixes{
    ".localhost", ".local", ".internal", ".home.arpa", ".lan", ".intranet", ".corp"};
// The metadata service of a cloud provider, listed by itself although its suffix covers it.
constexpr std::string_view kMetadataHost = "metadata.google.internal";

}  // namespace

IpAddress IpAddress::v4_of(std::array<uint8_t, 4> b) {
  IpAddress a;
  a.bytes = {b[0], b[1], b[2], b[3]};
  return a;
}

std::string IpAddress::text() const {
  if (!v6) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
  }
  boost::urls::ipv6_address::bytes_type b{};
  for (size_t i = 0; i < 16; ++i) b[i] = bytes[i];
  return "[" + boost::urls::ipv6_address(b).to_string() + "]";
}

std::optional<IpAddress> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  if (auto v4 = boost::urls::parse_ipv4_address(text)) {
    const auto b = v4->to_bytes();
    return IpAddress::v4_of({b[0], b[1], b[2], b[3]});
  }
  if (auto v6 = boost::urls::parse_ipv6_address(text)) {
    IpAddress a;
    a.v6 = true;
    const auto b = v6->to_bytes();
    for (size_t i = 0; i < 16; ++i) a.bytes[i] = b[i];
    return a;
  }
  return std::nullopt;
}

bool is_public_v4(std::array<uint8_t, 4> address) {
  const uint32_t n = number_of(address);
  for (const auto& range : kRefusedV4) {
    const uint32_t mask = range.bits == 0 ? 0 : ~uint32_t{0} << (32 - range.bits);
    if ((n & mask) == (number_of(range.start) & mask)) return false;
  }
  return true;
}

bool is_public_ip(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) return is_public_v4(four_at(b, 0));
  if (has_prefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96)) {
    return is_public_v4(four_at(b, 12));
  }
  if (has_prefix(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) {
    return is_public_v4(four_at(b, 12));
  }
  if (has_prefix(b, {0x20, 0x02}, 16)) return is_public_v4(four_at(b, 2));
  if (has_prefix(b, {0xFF}, 8)) return false;                     // multicast
  if (has_prefix(b, {0xFC}, 7)) return false;                     // unique local
  if (has_prefix(b, {0xFE, 0x80}, 10)) return false;              // link-local
  if (has_prefix(b, {0xFE, 0xC0}, 10)) return false;              // site-local
  if (has_prefix(b, {0x20, 0x01, 0, 0}, 32)) return false;        // Teredo
  if (has_prefix(b, {0x20, 0x01, 0x0D, 0xB8}, 32)) return false;  // documentation
  // The unspecified and loopback addresses and the IPv4-compatible form.
  if (has_prefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 80)) return false;
  return true;
}

bool private_name(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return true;
  const std::string name = models::text::to_lower_ascii(host);
  if (name.find('.') == std::string::npos) return true;
  if (name == "localhost" || name == kMetadataHost) return true;
  for (auto suffix : kPrivateSuffixes) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace agents::web
