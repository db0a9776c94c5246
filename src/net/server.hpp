#pragma once
// The local HTTP/1.1 server on 127.0.0.1. It knows nothing of routes: a `Service` decides what each
// request gets. The server reads the request head, lets the service decide what the head alone
// decides, reads the body within its limit and a deadline, runs the service, and writes the
// answer. Handlers that may block (plain blocking functions) run on a worker pool, which grows
// while all its threads are busy, so a handler that waits on a slow peer holds up no other; those
// the head check says never block run on the I/O thread, without a hand-over.
//
// Each I/O thread has its own event loop and serves the connections handed to it in turn, so
// the threads share nothing on the way of a request. Deadlines are a time per connection that
// one timer per thread checks from time to time, not a timer re-armed for every read and write.
//
// Stopping: SIGINT, SIGTERM or `request_stop` runs the owner's stop routine once, then the server
// stops accepting, lets each open connection finish the request it is serving, closes idle
// connections, and returns from `serve` when the last one has closed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/http.hpp"

namespace net {

// What a request head alone decides.
struct HeadDecision {
  std::optional<http::Response> answer;  // the answer now: the body is never read
  // Without an answer: false when handling the request never blocks, so that it runs on the I/O
  // thread instead of a worker.
  bool may_block = true;
  size_t route = 0;  // without an answer: the service's own mark, handed back to `handle`
};

struct Service {
  // What the head alone decides (the body not yet read).
  std::function<HeadDecision(const http::Request& head)> check_head;
  // The answer to a whole request, with the mark its head check gave. Runs on a worker thread,
  // or on the I/O thread when the head check said it never blocks.
  std::function<http::Response(const http::Request& request, size_t route)> handle;
  // A plain-text refusal of the HTTP layer itself (413, 400 for a malformed request, ...).
  std::function<http::Response(uint16_t status, std::string text)> reject;
  // The text of the 413 answer.
  std::string too_large_text = "Failed to buffer the request body: length limit exceeded";
  uint64_t body_limit = 12 * 1024 * 1024;
};

struct ServerOptions {
  // For a whole request head, counted from when the connection begins to wait for it; and again
  // for the body, from the end of the head. Deadlines are checked every tenth of the shorter of
  // the two limits (at most every second), so a connection outlives one by at most that much.
  std::chrono::milliseconds read_timeout{30'000};
  std::chrono::milliseconds write_timeout{30'000};
  size_t io_threads = 4;  // each with its own event loop; at least 1
  size_t workers = 0;     // handler threads kept however idle; 0: twice the processors, at least 8
  size_t worker_limit = 512;  // more are started while all are busy, up to this many
  std::chrono::milliseconds worker_idle{10'000};  // such an extra thread idle this long ends
  size_t header_limit = 64 * 1024;
};

enum class BindError {
  bind,     // the port could not be bound
  inspect,  // the bound address could not be read
};

class Server {
 public:
  // Binds 127.0.0.1:port (0: a free port) and registers for SIGINT and SIGTERM, so a signal that
  // arrives from now on is an orderly stop. Nothing is accepted before `serve`.
  static std::expected<std::unique_ptr<Server>, BindError> bind(uint16_t port,
                                                                ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const;

  // Serves until a stop; `on_stop` runs once, before the server stops accepting. `on_serving`,
  // when given, runs once on a handler thread as soon as every thread of the server has started.
  // Returns false when serving ended with an error. Call once.
  bool serve(Service service, std::function<void()> on_stop, std::function<void()> on_serving = {});

  // Asks for a stop from any thread, also before `serve` has begun.
  void request_stop();
  // The same as a function that stays safe to call after the server is gone.
  std::function<void()> stop_handle() const;

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace net
