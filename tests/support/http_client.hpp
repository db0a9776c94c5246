#pragma once
// A small HTTP/1.1 client over a plain loopback socket, so tests can send exactly the bytes they
// mean (odd header values, oversized bodies, several requests on one connection).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
};

// One request's bytes: request line, Host, the given header lines ("Name: value"), a
// Content-Length when there is a body, and the body.
std::string request_text(std::string_view method, std::string_view target,
                         const std::vector<std::string>& header_lines = {},
                         std::optional<std::string_view> body = std::nullopt);

class Connection {
 public:
  explicit Connection(uint16_t port);  // check `connected()`
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // The next response; `head_only` for the answer to a HEAD request (no body follows).
  std::optional<HttpReply> receive(bool head_only = false,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server has closed the connection (end of input within the timeout).
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  int fd_ = -1;
  std::string buffer_;
};

// Sends one request on a fresh connection and reads its answer.
std::optional<HttpReply> exchange(uint16_t port, std::string_view request, bool head_only = false,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testing_support
