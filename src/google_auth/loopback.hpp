#pragma once
// The loopback callback server of a sign-in: the browser comes back from Google to
// "http://127.0.0.1:PORT/", and its one request hands the query to the waiting sign-in, then waits
// for the sign-in to finish and shows the page it sends. Every other request gets a fixed page.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "google_auth/auth_error.hpp"
#include "google_auth/one_shot.hpp"
#include "models/http.hpp"
#include "net/server.hpp"

namespace google_auth {

using Params = std::map<std::string, std::string>;

// The decoded query of a callback request: pieces split at "&" (empty ones skipped), each at its
// first "=", both halves form-decoded. None when a name comes twice, so that no one can slip a
// second `state` or `code` past the first.
std::optional<Params> parse_params(std::string_view query);

// A page of the server: the status, the security headers, and a small HTML document holding the
// title and the line (fixed texts of the program, inserted as they are).
http::Response html(uint16_t status, std::string_view title, std::string_view line);

namespace pages {
http::Response not_found();
http::Response not_accepted();      // not a browser's navigation to this exact address
http::Response already_finished();  // an earlier request took the callback
http::Response already_ended();     // the sign-in no longer waits, or ended without answering
http::Response signed_in();
http::Response cancelled();
http::Response did_not_finish();
}  // namespace pages

// What the callback route hands to the waiting sign-in: the browser's parameters, and where the
// sign-in sends the page the browser is to get.
struct Callback {
  Params params;
  OneShotSender<http::Response> page;
};

// The state every request of one server shares.
class Loopback {
 public:
  Loopback(std::string expected_host, OneShotSender<Callback> callback);

  // The answer to any request: the callback route for GET and HEAD of "/", 405 for another
  // method there, the 404 page elsewhere.
  http::Response answer(const http::Request& request);

  // Whether the request goes to the callback route (which may wait for the sign-in).
  static bool is_callback_route(const http::Request& request);

  // Drops the callback sender if no request took it: the server has ended, and the waiting
  // sign-in sees its channel closed.
  void close();

 private:
  http::Response callback_route(const http::Request& request);

  const std::string expected_host_;
  std::mutex slot_mu_;
  std::optional<OneShotSender<Callback>> slot_;
};

// The server on 127.0.0.1 with a port of the system's choice, serving on a thread of its own.
class CallbackServer {
 public:
  // Binds the listener; network, "loopback" when it cannot be bound or its port read.
  static AuthResult<std::unique_ptr<CallbackServer>> bind();
  ~CallbackServer();  // stops and waits
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  uint16_t port() const { return port_; }

  // Serves the loopback's routes until `stop`.
  void start(std::shared_ptr<Loopback> loopback);

  // Stops accepting, lets the open requests finish and waits for the server's thread. Requests
  // have three seconds for their head and their answer, so the wait is bounded even when a peer
  // stalls.
  void stop();

 private:
  explicit CallbackServer(std::unique_ptr<net::Server> server);

  std::unique_ptr<net::Server> server_;
  uint16_t port_ = 0;
  std::jthread thread_;
};

}  // namespace google_auth
