#pragma once
// Inside the server: the listener state shared by the accept loop and the sessions. Only the
// files of this folder include it.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "net/elastic_pool.hpp"
#include "net/server.hpp"

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class Session;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  explicit Impl(ServerOptions opts);

  ServerOptions options;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer retry_timer;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<ElasticPool> workers;
  Service service;
  std::function<void()> on_stop;
  uint16_t bound_port = 0;

  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};

  std::mutex sessions_mutex;
  std::map<const Session*, std::weak_ptr<Session>> sessions;

  void accept();
  void begin_stop();
  void fail();
  void add(const std::shared_ptr<Session>& session);
  void remove(const Session* session);
  void finish_if_drained();
};

// One connection: reads requests one after the other, answers each, and ends when the peer closes,
// a deadline passes, the request cannot be read, or the server stops.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server::Impl> server);
  ~Session();

  void start();
  // Closes the connection at once when it waits for a new request; otherwise lets the request
  // in progress finish and closes after its answer.
  void stop();

 private:
  using Parser = beast::http::request_parser<beast::http::string_body>;

  void begin_head();
  void read_head();
  void on_head(size_t head_length);
  void read_body();
  void dispatch();
  void write(http::Response response);
  void close(bool drain_first);
  void drain();
  void reject(uint16_t status, std::string text);

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Server::Impl> owner_;  // keeps the server state alive while the session lives
  Server::Impl& server_;
  std::optional<Parser> parser_;
  http::Request request_;
  std::chrono::steady_clock::time_point head_deadline_;  // the head must be whole by then
  bool keep_alive_ = true;
  bool waiting_idle_ = false;  // waiting for the first byte of a new request
  bool closing_ = false;
  std::array<char, 16 * 1024> sink_{};
  size_t drained_ = 0;
};

}  // namespace net
