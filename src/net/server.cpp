#include "net/server.hpp"

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include "net/server_impl.hpp"

namespace net {

namespace {

// Accept failures that pass by themselves (out of descriptors or memory, a peer that gave up):
// the loop waits a moment and goes on rather than ending the server.
bool is_transient(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_memory ||
         ec == asio::error::no_buffer_space || ec == asio::error::connection_aborted ||
         ec == asio::error::connection_reset || ec == asio::error::interrupted ||
         ec == asio::error::try_again;
}

ElasticPoolOptions worker_pool(const ServerOptions& options) {
  size_t core = options.workers;
  if (!core)
    core = std::max<size_t>(8, 2 * std::max<size_t>(1, std::thread::hardware_concurrency()));
  return {core, options.worker_limit, options.worker_idle};
}

// A tenth of the shorter limit, within a millisecond and a second: fine enough for a limit of a
// fraction of a second, rare enough to cost nothing at the default of half a minute.
std::chrono::milliseconds sweep_period(const ServerOptions& options) {
  auto shorter = std::min(options.read_timeout, options.write_timeout);
  return std::clamp(shorter / 10, std::chrono::milliseconds(1), std::chrono::milliseconds(1000));
}

std::vector<std::unique_ptr<Lane>> make_lanes(const ServerOptions& options) {
  std::vector<std::unique_ptr<Lane>> lanes;
  for (size_t i = 0; i < std::max<size_t>(1, options.io_threads); ++i)
    lanes.push_back(std::make_unique<Lane>(sweep_period(options)));
  return lanes;
}

}  // namespace

// One thread runs each loop: the hint lets the loop skip what only several threads need.
Lane::Lane(std::chrono::milliseconds sweep_period) : ioc(1), sweep(ioc), period(sweep_period) {}

void Lane::attach(Session& session) {
  session.slot = sessions.size();
  sessions.push_back(&session);
}

void Lane::leave(Session& session) {
  if (session.slot >= sessions.size() || sessions[session.slot] != &session) return;
  Session* last = sessions.back();
  sessions[session.slot] = last;
  last->slot = session.slot;
  sessions.pop_back();
  session.slot = static_cast<size_t>(-1);
}

void Lane::start_sweep() {
  if (closed) return;
  sweep.expires_after(period);
  sweep.async_wait([this](beast::error_code ec) {
    if (ec || closed) return;
    auto now = Clock::now();
    // Expiring closes a socket and never ends a session at once, so the list stays as it is.
    for (Session* session : sessions) session->expire(now);
    start_sweep();
  });
}

void Lane::close() {
  closed = true;
  sweep.cancel();
  work.reset();
}

Server::Impl::Impl(ServerOptions opts)
    : options(opts),
      lanes(make_lanes(options)),
      acceptor(lanes.front()->ioc),
      signals(lanes.front()->ioc),
      retry_timer(lanes.front()->ioc) {}

void Server::Impl::accept() {
  Lane& lane = *lanes[next_lane];
  acceptor.async_accept(lane.ioc, [this, &lane](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      if (!is_transient(ec)) return fail();
      retry_timer.expires_after(std::chrono::milliseconds(50));
      retry_timer.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !stopping) accept();
      });
      return;
    }
    next_lane = (next_lane + 1) % lanes.size();
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    ++open_sessions;
    auto session = std::make_shared<Session>(std::move(socket), lane, shared_from_this());
    // The lane's handler holds the only reference, so the session ends on its lane's thread.
    asio::post(lane.ioc, [session = std::move(session)] { session->start(); });
    accept();
  });
}

void Server::Impl::begin_stop() {
  if (stopping.exchange(true)) return;
  beast::error_code ignored;
  signals.cancel(ignored);
  if (on_stop) on_stop();
  acceptor.close(ignored);
  retry_timer.cancel();
  // Each lane stops its own connections; one accepted before now has its start queued before
  // this on its lane.
  for (auto& lane : lanes) {
    asio::post(lane->ioc, [lane = lane.get()] {
      std::vector<Session*> open = lane->sessions;
      for (Session* session : open) session->stop();
    });
  }
  finish_if_drained();
}

void Server::Impl::fail() {
  failed = true;
  for (auto& lane : lanes) lane->ioc.stop();
}

void Server::Impl::remove() {
  --open_sessions;
  finish_if_drained();
}

void Server::Impl::finish_if_drained() {
  if (!stopping || open_sessions != 0 || released.exchange(true)) return;
  for (auto& lane : lanes) asio::post(lane->ioc, [lane = lane.get()] { lane->close(); });
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() = default;

std::expected<std::unique_ptr<Server>, BindError> Server::bind(uint16_t port,
                                                               ServerOptions options) {
  auto impl = std::make_shared<Impl>(options);
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(BindError::bind);
  auto local = impl->acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(BindError::inspect);
  impl->bound_port = local.port();
  // A failed registration leaves the other ways to stop.
  impl->signals.add(SIGINT, ec);
  impl->signals.add(SIGTERM, ec);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

uint16_t Server::port() const {
  return impl_->bound_port;
}

void Server::request_stop() {
  stop_handle()();
}

std::function<void()> Server::stop_handle() const {
  auto impl = impl_;
  return [impl] { asio::post(impl->lanes.front()->ioc, [impl] { impl->begin_stop(); }); };
}

bool Server::serve(Service service, std::function<void()> on_stop,
                   std::function<void()> on_serving) {
  Impl& impl = *impl_;
  try {
    impl.service = std::move(service);
    impl.on_stop = std::move(on_stop);
    impl.workers.emplace(worker_pool(impl.options));
    for (auto& lane : impl.lanes) {
      lane->work.emplace(asio::make_work_guard(lane->ioc));
      lane->start_sweep();
    }
    impl.signals.async_wait([&impl](beast::error_code ec, int) {
      if (!ec) impl.begin_stop();
    });
    impl.accept();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < impl.lanes.size(); ++i)
      threads.emplace_back([lane = impl.lanes[i].get()] { lane->ioc.run(); });
    // Every thread of the server is there by the time the first loop runs this.
    if (on_serving) {
      asio::post(impl.lanes.front()->ioc, [&impl, run = std::move(on_serving)]() mutable {
        impl.workers->post(std::move(run));
      });
    }
    impl.lanes.front()->ioc.run();
    for (auto& t : threads) t.join();
    impl.workers->join();
  } catch (...) {
    impl.failed = true;
  }
  return !impl.failed;
}

}  // namespace net
