#pragma once
// Inside the server: the listener state shared by the accept loop and the sessions, and the I/O
// lanes. Only the files of this folder include it.

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "net/elastic_pool.hpp"
#include "net/server.hpp"

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class Session;

// One I/O thread: its event loop, the connections it serves and the timer that checks their
// deadlines. Only that thread touches the connections list and the timer.
struct Lane {
  explicit Lane(std::chrono::milliseconds sweep_period);

  // Declared before the event loop: handlers that the loop destroys may end sessions, which
  // leave this list.
  std::vector<Session*> sessions;
  asio::io_context ioc;
  asio::steady_timer sweep;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  const std::chrono::milliseconds period;
  bool closed = false;

  void attach(Session& session);
  void leave(Session& session);
  // Closes the connections whose deadline has passed, then waits for the next round.
  void start_sweep();
  // Stops the sweep and lets the loop end once nothing is left to do.
  void close();
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  explicit Impl(ServerOptions opts);

  ServerOptions options;
  // Declared first: the acceptor, the signals and the retry timer run on the first lane's loop.
  std::vector<std::unique_ptr<Lane>> lanes;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer retry_timer;
  std::optional<ElasticPool> workers;
  Service service;
  std::function<void()> on_stop;
  uint16_t bound_port = 0;
  size_t next_lane = 0;  // the lane of the next connection; the accept loop's own

  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> released{false};
  std::atomic<size_t> open_sessions{0};

  void accept();
  void begin_stop();
  void fail();
  void remove();
  void finish_if_drained();
};

// One connection: reads requests one after the other, answers each, and ends when the peer closes,
// a deadline passes, the request cannot be read, or the server stops. It lives on one lane: every
// handler of it runs on that lane's thread, and so does its end.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Lane& lane, std::shared_ptr<Server::Impl> server);
  ~Session();

  // Call on the lane's thread, as the first thing that happens to the session.
  void start();
  // Closes the connection at once when it waits for a new request; otherwise lets the request
  // in progress finish and closes after its answer. On the lane's thread.
  void stop();
  // Closes the connection when its deadline has passed by `now`. On the lane's thread.
  void expire(Clock::time_point now);

  size_t slot = static_cast<size_t>(-1);  // the place in the lane's list; none before `start`

 private:
  using Parser = beast::http::request_parser<beast::http::string_body>;

  void begin_head();
  void read_head();
  void on_head(size_t head_length);
  void read_body();
  void dispatch();
  http::Response answer();
  void write(http::Response response);
  void close(bool drain_first);
  void drain();
  void reject(uint16_t status, std::string text);
  void clear_request();
  void deadline_in(std::chrono::milliseconds limit);

  tcp::socket socket_;
  Lane& lane_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Server::Impl> owner_;  // keeps the server state alive while the session lives
  Server::Impl& server_;
  std::optional<Parser> parser_;
  http::Request request_;
  bool may_block_ = true;  // what the head check said of the request
  size_t route_ = 0;
  // When the connection is closed if the operation in progress has not ended by then.
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point head_deadline_;  // the head must be whole by then
  std::string out_head_;             // the answer being written, its head and its body
  std::string out_body_;
  bool keep_alive_ = true;
  bool waiting_idle_ = false;  // waiting for the first byte of a new request
  bool closing_ = false;
  std::array<char, 16 * 1024> sink_{};
  size_t drained_ = 0;
};

}  // namespace net
