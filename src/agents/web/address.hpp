#pragma once
// Which addresses the public web reader may contact: IP addresses of the public internet only,
// and no host name that names a machine of the local network.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agents::web {

// An IPv4 address (its four bytes first) or an IPv6 address (all sixteen).
struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};

  static IpAddress v4_of(std::array<uint8_t, 4> b);
  // The address as a connection names it: dotted decimal, or IPv6 in brackets.
  std::string text() const;
  bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// The text as one IPv4 address in dotted decimal or one IPv6 address (square brackets at both
// ends allowed); none when it is anything more or less.
std::optional<IpAddress> parse_ip(std::string_view text);

// Whether the address lies outside the private, shared, loopback, link-local, documentation,
// benchmarking, multicast and reserved ranges.
bool is_public_v4(std::array<uint8_t, 4> address);
// The same for both versions; the IPv6 forms that carry an IPv4 address (mapped, NAT64, 6to4)
// are judged by that address.
bool is_public_ip(const IpAddress& address);

// Whether the host name names a machine of the local network: a single label (localhost among
// them) or a name under a suffix kept for local use.
bool private_name(std::string_view host);

}  // namespace agents::web
