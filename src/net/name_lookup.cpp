#include "net/name_lookup.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "net/elastic_pool.hpp"

namespace net {

namespace {

// Lookups that may run at once. A resolver that does not answer holds a thread for its own
// time-outs; past this many such lookups, the next ones wait their turn until their deadline.
constexpr ElasticPoolOptions kThreads{.core = 1, .limit = 16, .idle = std::chrono::seconds(10)};

// One lookup handed to a thread. The caller and the thread each hold it; whoever lets go last
// frees it with the answer, so a caller that gave up leaves nothing behind.
struct Pending {
  std::string host;
  uint16_t port = 0;
  std::mutex mu;
  std::condition_variable_any done_cv;
  std::optional<LookupAnswer> answer;
  bool abandoned = false;
};

std::vector<LookupAddress> addresses_of(const addrinfo* list) {
  std::vector<LookupAddress> out;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    LookupAddress address;
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in{};
      std::memcpy(&in, a->ai_addr, sizeof in);
      std::memcpy(address.bytes.data(), &in.sin_addr, 4);
      address.port = ntohs(in.sin_port);
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 in{};
      std::memcpy(&in, a->ai_addr, sizeof in);
      address.v6 = true;
      std::memcpy(address.bytes.data(), &in.sin6_addr, 16);
      address.port = ntohs(in.sin6_port);
    } else {
      continue;
    }
    out.push_back(address);
  }
  return out;
}

}  // namespace

LookupAnswer system_lookup(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
    return std::unexpected(LookupFailure::not_found);
  auto found = addresses_of(list);
  ::freeaddrinfo(list);
  if (found.empty()) return std::unexpected(LookupFailure::not_found);
  return found;
}

NameLookup::NameLookup(Blocking blocking) : blocking_(std::move(blocking)) {}

NameLookup::~NameLookup() = default;

ElasticPool& NameLookup::threads() const {
  std::call_once(started_, [this] { pool_ = std::make_unique<ElasticPool>(kThreads); });
  return *pool_;
}

LookupAnswer NameLookup::lookup(std::string_view host, uint16_t port,
                                std::chrono::steady_clock::time_point deadline,
                                std::stop_token stop) const {
  if (stop.stop_requested()) return std::unexpected(LookupFailure::cancelled);
  if (std::chrono::steady_clock::now() >= deadline) {
    return std::unexpected(LookupFailure::timed_out);
  }
  // A NUL would cut the name the resolver sees.
  if (host.empty() || host.find('\0') != std::string_view::npos) {
    return std::unexpected(LookupFailure::not_found);
  }
  auto pending = std::make_shared<Pending>();
  pending->host = std::string(host);
  pending->port = port;
  try {
    threads().post([this, pending] {
      {
        std::lock_guard lock(pending->mu);
        if (pending->abandoned) return;
      }
      LookupAnswer answer = blocking_(pending->host, pending->port);
      {
        std::lock_guard lock(pending->mu);
        pending->answer = std::move(answer);
      }
      pending->done_cv.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread could be started for the lookup.
    return std::unexpected(LookupFailure::not_found);
  }

  std::unique_lock lock(pending->mu);
  if (!pending->done_cv.wait_until(lock, stop, deadline,
                                   [&] { return pending->answer.has_value(); })) {
    pending->abandoned = true;
    return std::unexpected(stop.stop_requested() ? LookupFailure::cancelled
                                                 : LookupFailure::timed_out);
  }
  return std::move(*pending->answer);
}

}  // namespace net
