#include "net/server.hpp"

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

}  // namespace

Server::Impl::Impl(ServerOptions opts)
    : options(opts), acceptor(ioc), signals(ioc), retry_timer(ioc) {}

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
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
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), shared_from_this())->start();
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
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(sessions_mutex);
    for (auto& [key, weak] : sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
  }
  for (auto& session : open) session->stop();
  open.clear();
  finish_if_drained();
}

void Server::Impl::fail() {
  failed = true;
  ioc.stop();
}

void Server::Impl::add(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(sessions_mutex);
  sessions.emplace(session.get(), session);
}

void Server::Impl::remove(const Session* session) {
  {
    std::lock_guard lock(sessions_mutex);
    sessions.erase(session);
  }
  finish_if_drained();
}

void Server::Impl::finish_if_drained() {
  std::lock_guard lock(sessions_mutex);
  if (stopping && sessions.empty()) work.reset();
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
  auto impl = impl_;
  asio::post(impl->ioc, [impl] { impl->begin_stop(); });
}

std::function<void()> Server::stop_handle() const {
  auto impl = impl_;
  return [impl] { asio::post(impl->ioc, [impl] { impl->begin_stop(); }); };
}

bool Server::serve(Service service, std::function<void()> on_stop) {
  Impl& impl = *impl_;
  try {
    impl.service = std::move(service);
    impl.on_stop = std::move(on_stop);
    impl.workers.emplace(worker_pool(impl.options));
    impl.work.emplace(asio::make_work_guard(impl.ioc));
    impl.signals.async_wait([&impl](beast::error_code ec, int) {
      if (!ec) impl.begin_stop();
    });
    impl.accept();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < std::max<size_t>(1, impl.options.io_threads); ++i)
      threads.emplace_back([&impl] { impl.ioc.run(); });
    impl.ioc.run();
    for (auto& t : threads) t.join();
    impl.workers->join();
  } catch (...) {
    impl.failed = true;
  }
  return !impl.failed;
}

}  // namespace net
