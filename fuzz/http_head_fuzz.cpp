// The local server's reading of what arrives on a connection: the input is sent as it is to a
// server on 127.0.0.1 that serves the small API of fuzz/local_api.hpp, and the connection is read
// to its end. Checked:
// - every request head the server acts on is, in order, a head the HTTP grammar reads from the
//   same bytes: the same method, the same target, and the same header fields in the same order,
//   each value as sent without the blanks after its colon (a folded value is its lines joined by
//   a blank);
// - the answers are whole HTTP/1.1 answers, one for each of those requests that came whole (and
//   at most one refusal of what could not be read after them), each with the two local headers;
//   the guard's 401 comes exactly to the heads without the token, GET /health aside.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>

#include "local_api.hpp"
#include "net/server.hpp"
#include "property.hpp"

namespace {

namespace bhttp = boost::beast::http;

class HeadBook {
 public:
  void note(const http::Request& head) {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }
  std::vector<http::Request> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(heads_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<http::Request> heads_;
};

struct Local {
  HeadBook heads;
  std::unique_ptr<net::Server> server;
  std::thread serving;
  uint16_t port = 0;

  Local() {
    net::ServerOptions options;
    options.io_threads = 1;
    options.workers = 2;
    auto bound = net::Server::bind(0, options);
    if (!bound) fuzz::fail("the local server binds 127.0.0.1");
    server = std::move(*bound);
    port = server->port();
    // The fuzzing driver stops this process with these signals; the server is not to take them
    // for an orderly stop of its own.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    net::Service service;
    service.check_head = [this](const http::Request& head) {
      heads.note(head);
      app::Router::Decision decided = fuzz::router().decide(head);
      return net::HeadDecision{std::move(decided.answer), decided.may_block, decided.route};
    };
    service.handle = [](const http::Request& request, size_t route) {
      return fuzz::router().answer(request, route);
    };
    service.reject = [](uint16_t status, std::string text) {
      return fuzz::router().reject(status, std::move(text));
    };
    service.body_limit = app::kBodyLimit;
    // The server lives as long as the process (its holder is never destroyed).
    serving = std::thread([this, service] { server->serve(service, [] {}); });
  }
};

Local& local() {
  static Local* l = new Local();
  return *l;
}

// Connects, waiting out a signal that interrupts the call (the fuzzing driver's timer is one).
bool connect_to(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINTR) return false;
  // Interrupted, the connection is still being made: wait until it is made or has failed.
  pollfd wait{fd, POLLOUT, 0};
  while (::poll(&wait, 1, -1) < 0)
    if (errno != EINTR) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Sends the bytes on a new connection, ends the sending side, and reads until the server closes.
std::string exchange(std::string_view bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Each connection from another address of the loopback network: this side ends its sending
  // first, so each connection leaves a closing wait on this side, and a run makes more
  // connections than one address has ports to wait on.
  static uint32_t next = 0;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002u + (next++ % 0xFFFFF0u));
  ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(local().port);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (fd < 0 || !connect_to(fd, address)) fuzz::fail("the local server takes a connection");
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server closed early: what it answered is still read
    at += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

struct Head {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> fields;
  bool whole = false;  // the message's body came whole after it
};

// The heads of the requests the bytes hold, one after the other, as the HTTP grammar reads them;
// the reading stops at the first message that does not read whole.
std::vector<Head> heads_of(std::string_view bytes) {
  std::vector<Head> heads;
  while (!bytes.empty()) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(boost::none);
    // The head first, alone: the fields of a chunked body's trailer join the message later.
    boost::beast::error_code ec;
    size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec || !parser.is_header_done()) break;
    const auto& message = parser.get();
    Head head{std::string(message.method_string()), std::string(message.target()), {}};
    for (const auto& field : message)
      head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    parser.eager(true);
    if (!parser.is_done())
      used += parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    head.whole = !ec && parser.is_done();
    heads.push_back(std::move(head));
    if (!heads.back().whole) break;
    bytes.remove_prefix(used);
  }
  return heads;
}

std::string_view trim_end_blanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value with each run of blanks made one space. The server keeps the blanks at the end of
// each line of a folded value, as sent; the grammar's reader drops them.
std::string one_blank(std::string_view s) {
  std::string out;
  for (char c : trim_end_blanks(s)) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// The fields in the order the grammar's reader lists them: a field whose name came before stands
// after the last field of that name.
http::Headers grouped(const http::Headers& fields) {
  http::Headers out;
  for (const auto& field : fields) {
    auto at = out.end();
    for (auto it = out.begin(); it != out.end(); ++it)
      if (http::header_name_equals(it->first, field.first)) at = it + 1;
    out.insert(at, field);
  }
  return out;
}

void check_head(const http::Request& seen, const Head& read) {
  fuzz::check(seen.method == read.method && seen.target == read.target,
              "the server reads the request line the grammar reads");
  fuzz::check(seen.headers.size() == read.fields.size(),
              "the server reads as many header fields as the grammar");
  const http::Headers fields = grouped(seen.headers);
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, value] = fields[i];
    fuzz::check(name == read.fields[i].first, "a header field keeps its name as sent");
    const std::string_view sent = trim_end_blanks(value);
    const std::string& grammar = read.fields[i].second;
    fuzz::check((sent == grammar || one_blank(sent) == one_blank(grammar)) &&
                    !value.starts_with(' ') && !value.starts_with('\t') &&
                    value.find_first_of("\r\n") == std::string::npos,
                "a header field keeps its value as sent, without the blanks after its colon");
  }
}

struct Answer {
  unsigned status = 0;
  bool local_headers = false;
};

// The answers, read in order; the answer to a HEAD request has no body. None when the bytes are
// not whole answers.
std::optional<std::vector<Answer>> answers_of(std::string_view bytes,
                                              const std::vector<http::Request>& heads) {
  std::vector<Answer> answers;
  size_t request = 0;
  while (!bytes.empty()) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(boost::none);
    parser.eager(true);
    const bool interim_or_head = request < heads.size() && heads[request].method == "HEAD";
    if (interim_or_head) parser.skip(true);
    boost::beast::error_code ec;
    size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec || !parser.is_done()) return std::nullopt;
    const auto& message = parser.get();
    bytes.remove_prefix(used);
    if (message.result_int() == 100) continue;  // the go-ahead for a body
    answers.push_back(Answer{
        message.result_int(),
        message["cache-control"] == "no-store" && message["x-content-type-options"] == "nosniff"});
    ++request;
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string answer = exchange(bytes);
  const std::vector<http::Request> seen = local().heads.take();
  (void)fuzz::notebook().take();

  const std::vector<Head> read = heads_of(bytes);
  fuzz::check(seen.size() <= read.size(), "the server acts only on heads the grammar reads");
  for (size_t i = 0; i < seen.size(); ++i) check_head(seen[i], read[i]);

  const auto answers = answers_of(answer, seen);
  fuzz::check(answers.has_value(), "the server writes whole HTTP/1.1 answers");
  // A request whose body never came whole may end the connection without an answer.
  const bool last_whole = seen.empty() || read[seen.size() - 1].whole;
  fuzz::check(
      answers->size() + (last_whole ? 0 : 1) >= seen.size() && answers->size() <= seen.size() + 1,
      "every whole request acted on gets one answer, and at most one refusal follows");
  for (size_t i = 0; i < answers->size(); ++i) {
    const Answer& a = (*answers)[i];
    fuzz::check(a.local_headers, "every answer carries the two local headers");
    if (i < seen.size())
      fuzz::check((a.status == 401) == !fuzz::passes(seen[i]),
                  "the guard refuses exactly the heads without the token");
  }
  return 0;
}
