/*
 * A small HTTP/1.1 client over a loopback socket, for tests that need control of the bytes sent.
 * request_text composes a request, Connection sends it and parses the reply, and exchange does a
 * single round trip on a connection of its own. Bytes read past the end of one reply stay in
 * buffer_, where the next receive starts, so several replies can be read in order from one
 * Connection. Failures to connect, send or receive come back as an empty optional or false rather
 * than as exceptions.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testing_support {

namespace {

// std::tolower is undefined for negative values other than EOF, and char may be signed, hence the
// casts.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// A body that is present but empty still sends "Content-Length: 0", while nullopt leaves the
// header out. Host is written in any case, so a Host among header_lines becomes a second one.
std::string request_text(std::string_view method, std::string_view target,
                         const std::vector<std::string>& header_lines,
                         std::optional<std::string_view> body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  text += "Host: 127.0.0.1\r\n";
  for (const auto& line : header_lines) text += line + "\r\n";
  if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  text += "\r\n";
  if (body) text += *body;
  return text;
}

Connection::Connection(uint16_t port) {
  // With SOCK_CLOEXEC, a program the test starts with exec does not inherit the socket and hold
  // the connection open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  // Set only after connect succeeds; receive and the destructor take a negative fd_ as no
  // connection.
  fd_ = fd;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL makes a
    // closed peer an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// Reads more into `buffer`; false at the end of input, an error or the deadline.
bool read_more(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Worked out anew in each round, so an interrupted poll does not extend the wait. Zero
    // milliseconds left still polls once, without waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc == 0) return false;
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

}  // namespace

// One deadline covers the head and the body together. Returns nullopt if the input ends or time
// runs out before the reply is complete.
std::optional<HttpReply> Connection::receive(bool head_only, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!read_more(fd_, buffer_, deadline)) return std::nullopt;
  std::string head = buffer_.substr(0, head_end);
  // Drops the head and its blank line; what remains is the start of the body, which may have
  // arrived in the same read.
  buffer_.erase(0, head_end + 4);

  HttpReply reply;
  size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 200" is 12 characters long, with the status code at offset 9.
  if (status_line.size() < 12) return std::nullopt;
  reply.status = std::atoi(status_line.c_str() + 9);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers.emplace_back(line.substr(0, colon), value);
  }
  // A 100 reply has no body; the final reply that follows it is read by the next call.
  if (head_only || reply.status == 100) return reply;
  // Content-Length alone decides where the body ends. Without it the body is empty, and bytes
  // after the head stay in buffer_.
  size_t length = 0;
  if (auto cl = reply.header("content-length")) length = std::strtoull(cl->c_str(), nullptr, 10);
  while (buffer_.size() < length)
    if (!read_more(fd_, buffer_, deadline)) return std::nullopt;
  reply.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return reply;
}

// Bytes that arrive during the wait are added to buffer_, so a later receive can still parse them.
bool Connection::closed_by_peer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (read_more(fd_, buffer_, deadline)) {
  }
  // read_more stops at the end of input and at the deadline; tell them apart.
  return std::chrono::steady_clock::now() <= deadline;
}

std::optional<HttpReply> exchange(uint16_t port, std::string_view request, bool head_only,
                                  std::chrono::milliseconds timeout) {
  // The connection closes on return, so nothing after the first reply can be read. The timeout
  // covers receiving, not connecting or sending.
  Connection connection(port);
  if (!connection.connected() || !connection.send(request)) return std::nullopt;
  return connection.receive(head_only, timeout);
}

}  // namespace testing_support
