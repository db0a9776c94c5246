#include <poll.h>

#include <mutex>
#include <string_view>

#include "net/response_head.hpp"
#include "net/server_impl.hpp"

namespace net {

namespace bhttp = beast::http;

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr size_t kDrainLimit = 64 * 1024 * 1024;
// The refusal of a request that cannot be read, its head or its body.
constexpr std::string_view kBadRequest = "Bad request";

// The header fields exactly as sent: the value loses the white space after the colon but keeps
// any at its end, so the guard sees what the client really sent. The parser has already accepted
// the head, so every field line holds a colon.
http::Headers raw_fields(std::string_view head) {
  http::Headers fields;
  size_t line_end = head.find("\r\n");
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
      // An obsolete folded continuation of the previous field. A value that begins on the next
      // line begins there: the blanks after the colon stay left out.
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (!fields.back().second.empty()) fields.back().second += ' ';
      fields.back().second += line;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return fields;
}

bool expects_continue(const http::Request& head) {
  auto expect = head.header("expect");
  if (!expect) return false;
  std::string value(*expect);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value.starts_with("100-continue");
}

// Errors of a body whose bytes break the message syntax (chunk sizes, extensions, trailers), as
// opposed to a peer that went away or a deadline that passed.
// While a handler runs on a worker, nothing is read from its connection: whether the peer has
// gone is asked of the socket itself, without waiting. A peer that closed (or shut its sending
// side after the request) or a connection that broke has given up on the answer. Once the
// handler has returned, the check says gone and never looks at the descriptor again, so it cannot
// reach a later connection that got the same number.
class PeerWatch {
 public:
  explicit PeerWatch(int fd) : fd_(fd) {}

  bool gone() {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  void handled() {
    std::lock_guard lock(mu_);
    fd_ = -1;
  }

 private:
  std::mutex mu_;
  int fd_;
};

bool is_malformed(const beast::error_code& ec) {
  using bhttp::error;
  for (error e : {error::bad_chunk, error::bad_chunk_extension, error::bad_line_ending,
                  error::bad_field, error::bad_value, error::bad_obs_fold})
    if (ec == e) return true;
  return false;
}

// An answer whose Connection field holds the token "close" ends its connection, as it tells the
// peer.
bool asks_to_close(const http::Response& response) {
  auto connection = response.header("connection");
  if (!connection) return false;
  std::string_view rest = *connection;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view token = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
      token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (http::header_name_equals(token, "close")) return true;
  }
  return false;
}

}  // namespace

Session::Session(tcp::socket socket, Lane& lane, std::shared_ptr<Server::Impl> server)
    : socket_(std::move(socket)), lane_(lane), owner_(std::move(server)), server_(*owner_) {}

Session::~Session() {
  lane_.leave(*this);
  server_.remove();
}

void Session::start() {
  lane_.attach(*this);
  begin_head();
}

void Session::stop() {
  if (waiting_idle_) {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
  keep_alive_ = false;
}

void Session::expire(Clock::time_point now) {
  if (now < deadline_) return;
  deadline_ = Clock::time_point::max();
  // The operation in progress ends with an error, which ends the connection.
  beast::error_code ignored;
  socket_.close(ignored);
}

// Empties the request for the next one on the connection; its strings keep their room.
void Session::clear_request() {
  request_.method.clear();
  request_.target.clear();
  request_.headers.clear();
  request_.body.clear();
  request_.caller_gone = nullptr;
}

void Session::deadline_in(std::chrono::milliseconds limit) {
  deadline_ = Clock::now() + limit;
}

// The head limit runs from here, when the connection begins to wait for a request, to the end of
// the head: sending it a byte at a time does not stretch it.
void Session::begin_head() {
  head_deadline_ = Clock::now() + server_.options.read_timeout;
  read_head();
}

void Session::read_head() {
  std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (size_t end = data.find(kHeadEnd); end != std::string_view::npos) {
    waiting_idle_ = false;
    on_head(end + kHeadEnd.size());
    return;
  }
  if (data.size() >= server_.options.header_limit) {
    reject(431, "Request header fields too large");
    return;
  }
  if (server_.stopping && data.empty()) {
    close(false);
    return;
  }
  waiting_idle_ = data.empty();
  deadline_ = head_deadline_;
  socket_.async_read_some(buffer_.prepare(16 * 1024),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->waiting_idle_ = false;
                            if (ec) return self->close(false);
                            self->buffer_.commit(n);
                            self->read_head();
                          });
}

void Session::on_head(size_t head_length) {
  std::string_view head(static_cast<const char*>(buffer_.data().data()), head_length);
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.options.header_limit));
  // The size limit is checked after the guard has judged the head, not while parsing it.
  parser_->body_limit(boost::none);
  beast::error_code ec;
  size_t used = parser_->put(asio::buffer(head.data(), head.size()), ec);
  if (ec || !parser_->is_header_done() || used != head_length) {
    buffer_.consume(buffer_.size());
    reject(400, std::string(kBadRequest));
    return;
  }
  const auto& message = parser_->get();
  request_.method.assign(message.method_string());
  request_.target.assign(message.target());
  request_.headers = raw_fields(head);
  keep_alive_ = keep_alive_ && message.keep_alive();
  buffer_.consume(head_length);

  HeadDecision decision;
  try {
    decision = server_.service.check_head(request_);
  } catch (...) {
    decision.answer = server_.service.reject(500, "Internal server error");
  }
  if (decision.answer) {
    // The body is never read; the connection cannot be reused past it.
    if (!parser_->is_done()) keep_alive_ = false;
    write(std::move(*decision.answer));
    return;
  }
  may_block_ = decision.may_block;
  route_ = decision.route;
  if (auto length = parser_->content_length(); length && *length > server_.service.body_limit) {
    keep_alive_ = false;
    reject(413, server_.service.too_large_text);
    return;
  }
  parser_->body_limit(server_.service.body_limit);
  if (parser_->is_done()) {
    dispatch();
    return;
  }
  if (expects_continue(request_)) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    deadline_in(server_.options.write_timeout);
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->close(false);
                        self->read_body();
                      });
    return;
  }
  read_body();
}

void Session::read_body() {
  deadline_in(server_.options.read_timeout);
  bhttp::async_read(socket_, buffer_, *parser_,
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      if (ec == bhttp::error::body_limit) {
                        self->keep_alive_ = false;
                        return self->reject(413, self->server_.service.too_large_text);
                      }
                      if (is_malformed(ec)) return self->reject(400, std::string(kBadRequest));
                      if (ec) return self->close(false);
                      self->request_.body = std::move(self->parser_->get().body());
                      self->dispatch();
                    });
}

http::Response Session::answer() {
  try {
    return server_.service.handle(request_, route_);
  } catch (...) {
    return server_.service.reject(500, "Internal server error");
  }
}

void Session::dispatch() {
  parser_.reset();
  deadline_ = Clock::time_point::max();
  if (!may_block_) {
    write(answer());
    return;
  }
  auto watch = std::make_shared<PeerWatch>(socket_.native_handle());
  request_.caller_gone = [watch] { return watch->gone(); };
  server_.workers->post([self = shared_from_this(), watch]() mutable {
    http::Response response = self->answer();
    watch->handled();
    // The reference moves on with the answer: the worker keeps none, so the session ends on
    // its lane's thread.
    Lane& lane = self->lane_;
    asio::post(lane.ioc, [self = std::move(self), response = std::move(response)]() mutable {
      self->write(std::move(response));
    });
  });
}

void Session::reject(uint16_t status, std::string text) {
  keep_alive_ = false;
  write(server_.service.reject(status, std::move(text)));
}

void Session::write(http::Response response) {
  bool head_request = request_.method == "HEAD";
  bool unread_body = parser_ && !parser_->is_done();
  bool keep = keep_alive_ && !server_.stopping && !asks_to_close(response);
  out_head_.clear();
  append_response_head(out_head_, response, head_request, keep);
  if (head_request)
    out_body_.clear();
  else
    out_body_ = std::move(response.body);
  std::array<asio::const_buffer, 2> buffers{asio::buffer(out_head_), asio::buffer(out_body_)};
  deadline_in(server_.options.write_timeout);
  asio::async_write(socket_, buffers,
                    [self = shared_from_this(), keep, unread_body](beast::error_code ec, size_t) {
                      if (ec) return self->close(false);
                      if (!keep) return self->close(unread_body);
                      self->parser_.reset();
                      self->clear_request();
                      self->begin_head();
                    });
}

void Session::close(bool drain_first) {
  if (closing_) return;
  closing_ = true;
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  if (!drain_first) {
    deadline_ = Clock::time_point::max();
    socket_.close(ignored);
    return;
  }
  // The peer may still be sending a body we refused; reading it away for a moment lets the
  // answer reach it instead of a reset.
  deadline_in(kDrainTime);
  drain();
}

void Session::drain() {
  socket_.async_read_some(asio::buffer(sink_),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ > kDrainLimit) {
                              beast::error_code ignored;
                              self->deadline_ = Clock::time_point::max();
                              self->socket_.close(ignored);
                              return;
                            }
                            self->drain();
                          });
}

}  // namespace net
