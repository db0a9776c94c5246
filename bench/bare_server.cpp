// The baseline of bench/http_ratio.sh: a bare Beast server on 127.0.0.1 answering the same bytes
// as the runtime (GET /health with the body given in a file, everything else with the runtime's
// 404), written plainly in the way of Beast's own asynchronous example: per connection a
// deadline on the stream, the whole request read, the answer built as a message and written. It
// runs one event loop per thread and hands connections to them in turn, the strongest simple
// layout on Linux (no strand, no thread hop within a request), so that the ratio of the two
// tells what the runtime's own work costs on top of the same I/O.
//   bare_server HEALTH_BODY_FILE [THREADS]      prints the port on one line, serves until killed

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string health_body;

http::response<http::string_body> answer(const http::request<http::string_body>& request) {
  http::response<http::string_body> response;
  response.version(11);
  // The runtime's header fields, in its order and spelling.
  if (request.method() == http::verb::get && request.target() == "/health") {
    response.result(200);
    response.insert("content-type", "application/json");
    response.body() = health_body;
  } else {
    response.result(404);
  }
  response.insert("cache-control", "no-store");
  response.insert("x-content-type-options", "nosniff");
  response.prepare_payload();
  response.keep_alive(request.keep_alive());
  return response;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket socket) : stream_(std::move(socket)) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    request_ = {};
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->close();
                       self->write();
                     });
  }

  void write() {
    response_ = answer(request_);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec || !self->response_.keep_alive()) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

class Listener {
 public:
  Listener(asio::io_context& ioc, std::vector<std::unique_ptr<asio::io_context>>& loops)
      : acceptor_(ioc), loops_(loops) {
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }

  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  void accept() {
    auto& loop = *loops_[next_];
    next_ = (next_ + 1) % loops_.size();
    acceptor_.async_accept(loop, [this](beast::error_code ec, tcp::socket s) {
      if (!ec) {
        s.set_option(tcp::no_delay(true));
        std::make_shared<Session>(std::move(s))->start();
      }
      accept();
    });
  }

 private:
  tcp::acceptor acceptor_;
  std::vector<std::unique_ptr<asio::io_context>>& loops_;
  size_t next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bare_server HEALTH_BODY_FILE [THREADS]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream body;
  body << in.rdbuf();
  health_body = body.str();
  int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;

  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  for (int i = 0; i < threads; ++i) {
    loops.push_back(std::make_unique<asio::io_context>(1));
    work.push_back(asio::make_work_guard(*loops.back()));
  }
  Listener listener(*loops.front(), loops);
  listener.accept();
  std::cout << listener.port() << std::endl;
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&loops, i] { loops[i]->run(); });
  loops.front()->run();
  for (auto& t : pool) t.join();
}
