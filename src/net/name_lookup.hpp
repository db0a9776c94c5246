#pragma once
// Name lookups through the operating system's resolver that a caller can give up on: the lookup
// runs in the resolver's own background work, and the caller waits for it only until its
// deadline passes or its stop is requested, then leaves it to finish on its own.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string_view>
#include <vector>

namespace net {

// One address of an answer: IPv4 in the first four bytes, or all sixteen of IPv6.
struct LookupAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};
  uint16_t port = 0;
  bool operator==(const LookupAddress&) const = default;
};

enum class LookupFailure {
  not_found,  // the resolver answered with an error, or with nothing
  timed_out,  // the deadline passed first
  cancelled,  // the stop was requested first
};

// The addresses of the host with the port, in the resolver's order.
std::expected<std::vector<LookupAddress>, LookupFailure> lookup(
    std::string_view host, uint16_t port, std::chrono::steady_clock::time_point deadline,
    std::stop_token stop);

}  // namespace net
