#include "net/name_lookup.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace net {

namespace {

// One lookup in flight. The caller and the resolver's notification each hold a reference; the
// last to let go frees it with the answer, so a caller that gave up leaves nothing behind.
struct Pending {
  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb request{};
  std::mutex mu;
  std::condition_variable_any done_cv;
  bool done = false;
  std::atomic<int> references{2};

  void release() {
    if (references.fetch_sub(1) != 1) return;
    if (request.ar_result) ::freeaddrinfo(request.ar_result);
    delete this;
  }
};

void finished(sigval value) {
  auto* pending = static_cast<Pending*>(value.sival_ptr);
  {
    std::lock_guard lock(pending->mu);
    pending->done = true;
  }
  pending->done_cv.notify_all();
  pending->release();
}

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

std::expected<std::vector<LookupAddress>, LookupFailure> lookup(
    std::string_view host, uint16_t port, std::chrono::steady_clock::time_point deadline,
    std::stop_token stop) {
  if (stop.stop_requested()) return std::unexpected(LookupFailure::cancelled);
  if (std::chrono::steady_clock::now() >= deadline) {
    return std::unexpected(LookupFailure::timed_out);
  }
  // A NUL would cut the name the resolver sees.
  if (host.empty() || host.find('\0') != std::string_view::npos) {
    return std::unexpected(LookupFailure::not_found);
  }
  auto* pending = new Pending;
  pending->host = std::string(host);
  pending->service = std::to_string(port);
  pending->hints.ai_family = AF_UNSPEC;
  pending->hints.ai_socktype = SOCK_STREAM;
  pending->hints.ai_protocol = IPPROTO_TCP;
  pending->hints.ai_flags = AI_NUMERICSERV;
  pending->request.ar_name = pending->host.c_str();
  pending->request.ar_service = pending->service.c_str();
  pending->request.ar_request = &pending->hints;

  sigevent notify{};
  notify.sigev_notify = SIGEV_THREAD;
  notify.sigev_value.sival_ptr = pending;
  notify.sigev_notify_function = finished;
  gaicb* list[] = {&pending->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, &notify) != 0) {
    // Never queued: no notification will come.
    pending->references.fetch_sub(1);
    pending->release();
    return std::unexpected(LookupFailure::not_found);
  }

  bool done = false;
  {
    std::unique_lock lock(pending->mu);
    done = pending->done_cv.wait_until(lock, stop, deadline, [pending] { return pending->done; });
  }
  if (!done) {
    // A request taken off the queue before it started is never notified: its reference is ours
    // to drop. One that runs or ran is notified and lets go by itself.
    if (::gai_cancel(&pending->request) == EAI_CANCELED) pending->references.fetch_sub(1);
    const bool stopped = stop.stop_requested();
    pending->release();
    return std::unexpected(stopped ? LookupFailure::cancelled : LookupFailure::timed_out);
  }
  std::expected<std::vector<LookupAddress>, LookupFailure> answer =
      std::unexpected(LookupFailure::not_found);
  if (::gai_error(&pending->request) == 0) {
    auto found = addresses_of(pending->request.ar_result);
    if (!found.empty()) answer = std::move(found);
  }
  pending->release();
  return answer;
}

}  // namespace net
