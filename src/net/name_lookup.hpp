#pragma once
// Name lookups through the operating system's resolver that a caller can give up on. The
// resolver blocks for as long as it takes, so each lookup runs on a thread of the lookup's own
// few, and the caller waits for it only until its deadline passes or its stop is requested, then
// leaves it to finish on its own: its late answer is dropped, and a lookup nobody waits for any
// more by the time a thread is free for it is never begun.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class ElasticPool;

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

using LookupAnswer = std::expected<std::vector<LookupAddress>, LookupFailure>;

// The operating system's resolver, blocking: the addresses of the host with the port, in the
// resolver's order, or `not_found`.
LookupAnswer system_lookup(const std::string& host, uint16_t port);

class NameLookup {
 public:
  // Runs one lookup to its end, blocking; `system_lookup` unless a test gives its own.
  using Blocking = std::function<LookupAnswer(const std::string& host, uint16_t port)>;

  // No thread is started before the first lookup.
  explicit NameLookup(Blocking blocking = system_lookup);
  // Waits for the lookups still running (nobody waits for their answers any more) and joins the
  // threads.
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // The addresses of the host with the port, in the resolver's order; safe to call from many
  // threads at once.
  LookupAnswer lookup(std::string_view host, uint16_t port,
                      std::chrono::steady_clock::time_point deadline, std::stop_token stop) const;

 private:
  ElasticPool& threads() const;

  const Blocking blocking_;
  mutable std::once_flag started_;
  // Declared last: ended first, while what its tasks use is still there.
  mutable std::unique_ptr<ElasticPool> pool_;
};

}  // namespace net
