/*
 * Answers HTTP/1.1 requests on a loopback port from per-path scripts and records what was
 * received. One thread accepts connections and hands each to a thread of its own, which loops:
 * read a request, record it, wake the waiters, take the path's next answer, write it out. Scripts,
 * records, open sockets and the stop flag share one mutex; the condition variable announces new
 * requests and also cuts pauses short at shutdown. A path must be scripted before the client asks
 * for it, or the reply is 404. The multipart parser at the end stands apart from the server and
 * works on a body already received.
 */
#include "support/fake_model_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace testing_support {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The size check comes first because `std::equal` is given no end for `b` and would read past
  // it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// `send` may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads from the socket into `buffer` until it holds `needle`; false at the end of input.
bool read_until(int fd, std::string& buffer, std::string_view needle, size_t& at) {
  for (;;) {
    // The search covers the whole buffer again, so a needle split across two reads is found. Bytes
    // after it stay in the buffer for the next read step.
    at = buffer.find(needle);
    if (at != std::string::npos) return true;
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// The buffer may already hold more than `count` bytes; the caller takes the first `count` and
// leaves the rest.
bool read_exactly(int fd, std::string& buffer, size_t count) {
  while (buffer.size() < count) {
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // With a repeated header the first one wins.
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return v;
  return std::nullopt;
}

ScriptedAnswer ScriptedAnswer::json(int status, std::string body) {
  return text(status, "application/json", std::move(body));
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string content_type, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.headers.emplace_back("Content-Type", std::move(content_type));
  a.pieces.push_back(std::move(body));
  return a;
}

ScriptedAnswer ScriptedAnswer::events(std::vector<std::string> pieces) {
  ScriptedAnswer a;
  a.headers.emplace_back("Content-Type", "text/event-stream; charset=utf-8");
  // Each non-empty piece becomes one chunk on the wire, so a test decides where the stream is
  // split, even in the middle of an event.
  a.pieces = std::move(pieces);
  a.chunked = true;
  return a;
}

FakeModelService::FakeModelService() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so services running side by side do not collide;
  // `getsockname` then reads back which one it was.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    return;
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeModelService::~FakeModelService() {
  {
    // Setting the flag and shutting the sockets under one lock leaves no gap for a new connection
    // to slip through. The shutdown wakes threads blocked in `recv`, and the notification after it
    // wakes those in `pause`.
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  // The acceptor has ended, so no more threads can be added. They are joined without the lock,
  // because `serve` takes it on its way out and would otherwise deadlock.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

std::string FakeModelService::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeModelService::script(std::string path, std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(mu_);
  // Replaces whatever was left of an earlier script for this path.
  scripts_[std::move(path)] = std::deque<ScriptedAnswer>(answers.begin(), answers.end());
}

std::vector<RecordedRequest> FakeModelService::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t FakeModelService::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

size_t FakeModelService::connection_count() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

bool FakeModelService::wait_for_requests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Counts requests since the service was made, not since this call, so it returns at once if
  // enough have already come.
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// True when the full time has passed, false when shutdown ended it early. New requests notify the
// same condition variable, so the predicate keeps them from shortening the pause.
bool FakeModelService::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return true;
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

ScriptedAnswer FakeModelService::next_answer(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = scripts_.find(path);
  if (it == scripts_.end() || it->second.empty())
    return ScriptedAnswer::json(404, R"({"error":"nothing scripted"})");
  ScriptedAnswer answer = it->second.front();
  // The last answer is never removed and repeats: a script of A, B yields A, B, B and so on.
  if (it->second.size() > 1) it->second.pop_front();
  return answer;
}

void FakeModelService::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The stop check and the registration of the socket happen under one lock: either the
    // destructor finds the socket in the list and shuts it, or this loop sees the flag and closes
    // it.
    std::lock_guard lock(mu_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    // An answer's head and body go out in separate writes; without this the body would wait for
    // the client's delayed acknowledgement of the head, some 40 ms, as no real server makes it.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    open_fds_.push_back(fd);
    ++accepted_;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeModelService::serve(int fd) {
  // Lives as long as the connection, since one read may already bring the start of the next
  // request.
  std::string buffer;
  for (;;) {
    size_t end = 0;
    if (!read_until(fd, buffer, "\r\n\r\n", end)) break;
    RecordedRequest request;
    request.head = buffer.substr(0, end + 4);
    std::string_view head(request.head);
    size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // The target lies between the first and last space: "POST /v1/x HTTP/1.1" has them at 4 and
    // 10, giving the 5 characters from index 5.
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    request.method = std::string(line.substr(0, s1));
    request.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
    std::string_view rest = head.substr(line_end + 2);
    // The head keeps its closing blank line, so each header line ends in CRLF and a lone CRLF
    // marks the end.
    while (!rest.empty() && rest != "\r\n") {
      size_t e = rest.find("\r\n");
      std::string_view h = rest.substr(0, e);
      rest.remove_prefix(e + 2);
      size_t colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(h.substr(0, colon)),
                                   std::string(trim(h.substr(colon + 1))));
    }
    buffer.erase(0, end + 4);
    // A client that sent this header may hold its body back until the interim reply, so it must go
    // out before the body is read.
    if (auto expect = request.header("expect"); expect && same_name(*expect, "100-continue"))
      send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    auto transfer = request.header("transfer-encoding");
    if (transfer && same_name(*transfer, "chunked")) {
      for (;;) {
        size_t at = 0;
        if (!read_until(fd, buffer, "\r\n", at)) return;
        size_t size = std::stoul(buffer.substr(0, at), nullptr, 16);
        buffer.erase(0, at + 2);
        // The 2 extra bytes are the CRLF after the chunk's data: for "5\r\nhello\r\n" 7 bytes are
        // read and 5 kept. The final chunk of size 0 has that CRLF too.
        if (!read_exactly(fd, buffer, size + 2)) return;
        request.body += buffer.substr(0, size);
        buffer.erase(0, size + 2);
        if (size == 0) break;
      }
    } else if (auto length = request.header("content-length")) {
      size_t size = std::stoul(*length);
      if (!read_exactly(fd, buffer, size)) break;
      request.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }
    // Scripts are looked up without the query, while the recorded target keeps it.
    std::string path = request.target.substr(0, request.target.find('?'));
    {
      std::lock_guard lock(mu_);
      // Recorded before the answer is chosen or delayed, so a test can wait for the request and
      // act while the client is still waiting.
      requests_.push_back(request);
    }
    cv_.notify_all();

    ScriptedAnswer answer = next_answer(path);
    if (!pause(answer.before_head)) break;
    size_t total = 0;
    for (const auto& p : answer.pieces) total += p.size();
    std::string out =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    for (const auto& [k, v] : answer.headers) out += k + ": " + v + "\r\n";
    // A cut-off plain answer declares 100 bytes more than it sends: 20 bytes of pieces announce
    // 120, so the client sees the body end early.
    if (answer.chunked)
      out += "Transfer-Encoding: chunked\r\n";
    else
      out += "Content-Length: " + std::to_string(total + (answer.cut_off ? 100 : 0)) + "\r\n";
    out += "\r\n";
    if (!send_all(fd, out)) break;
    bool ok = true;
    for (size_t i = 0; i < answer.pieces.size() && ok; ++i) {
      if (i > 0 && !pause(answer.between_pieces)) ok = false;
      const std::string& piece = answer.pieces[i];
      // An empty chunk would end a chunked body, so an empty piece sends nothing; the pause before
      // it has still been made.
      if (!ok || piece.empty()) continue;
      if (answer.chunked) {
        char size[32];
        // Chunk sizes are hexadecimal: a piece of 26 bytes is announced as "1a".
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        ok = send_all(fd, size) && send_all(fd, piece) && send_all(fd, "\r\n");
      } else {
        ok = send_all(fd, piece);
      }
    }
    // Leaving here closes the connection; a cut-off chunked answer thus lacks its final zero
    // chunk.
    if (!ok || answer.cut_off) break;
    if (answer.chunked && !send_all(fd, "0\r\n\r\n")) break;
  }
  std::lock_guard lock(mu_);
  // Removed and closed under one lock, so the destructor cannot shut down a descriptor number that
  // has since been reused.
  std::erase(open_fds_, fd);
  ::close(fd);
}

std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view content_type,
                                                          std::string_view body) {
  size_t at = content_type.find("boundary=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view boundary = content_type.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() >= 2 && boundary.front() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  std::string delimiter = "--" + std::string(boundary);
  std::vector<MultipartPart> parts;
  if (!body.starts_with(delimiter)) return std::nullopt;
  body.remove_prefix(delimiter.size());
  for (;;) {
    // Here `body` starts right after a delimiter: "--" marks the last one, CRLF the start of
    // another part.
    if (body.starts_with("--")) return parts;
    if (!body.starts_with("\r\n")) return std::nullopt;
    body.remove_prefix(2);
    size_t head_end = body.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    MultipartPart part;
    std::string_view head = body.substr(0, head_end);
    body.remove_prefix(head_end + 4);
    while (!head.empty()) {
      size_t e = head.find("\r\n");
      std::string_view line = head.substr(0, e);
      // The head was cut before its blank line, so its last line has no CRLF and ends the loop.
      head = e == std::string_view::npos ? std::string_view{} : head.substr(e + 2);
      part.header_lines.emplace_back(line);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = line.substr(0, colon);
      std::string_view value = trim(line.substr(colon + 1));
      if (same_name(name, "content-type")) part.content_type = std::string(value);
      if (same_name(name, "content-disposition")) {
        auto quoted = [&](std::string_view key) -> std::optional<std::string> {
          // The leading "; " keeps a search for `name` from matching inside `filename`.
          std::string marker = "; " + std::string(key) + "=\"";
          size_t k = value.find(marker);
          if (k == std::string_view::npos) return std::nullopt;
          size_t start = k + marker.size();
          size_t close = value.find('"', start);
          if (close == std::string_view::npos) return std::nullopt;
          return std::string(value.substr(start, close - start));
        };
        part.name = quoted("name").value_or("");
        part.file_name = quoted("filename");
      }
    }
    // The CRLF before a delimiter belongs to the delimiter, so it is left out of the data; line
    // breaks within the data are kept.
    size_t next = body.find("\r\n" + delimiter);
    if (next == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(0, next));
    body.remove_prefix(next + 2 + delimiter.size());
    parts.push_back(std::move(part));
  }
}

}  // namespace testing_support
