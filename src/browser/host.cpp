#include "browser/host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "browser/bridge.hpp"
#include "browser/channel.hpp"
#include "browser/fd_stream.hpp"
#include "models/text.hpp"

namespace browser::host {

namespace {

namespace fs = std::filesystem;
using models::json::Sorted;
using models::json::Value;
using Clock = std::chrono::steady_clock;
using Frames = Channel<Value>;

std::string type_of(const Value& frame) {
  const Value* type = models::json::member(frame, "type");
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

std::unexpected<ConnectFailure> fail(std::string_view message = kOpenOstrel, bool setup = false) {
  return std::unexpected(ConnectFailure{setup, std::string(message)});
}

bool is_hex64(const Value* secret) {
  if (!secret || !secret->is_string()) return false;
  const std::string& s = secret->get_ref<const std::string&>();
  return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::optional<Value> read_rendezvous(const fs::path& file,
                                     std::optional<std::string>& not_private) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size > static_cast<off_t>(kRendezvousBytes)) {
    not_private = std::string(kNotPrivate);
    return std::nullopt;
  }
  store::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text(kRendezvousBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kRendezvousBytes) {
    not_private = std::string(kNotPrivate);
    return std::nullopt;
  }
  text.resize(got);
  auto value = models::json::parse(text, models::json::Duplicates::keep_last);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

store::UniqueFd connect_socket(const fs::path& path) {
  sockaddr_un addr{};
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return {};
  store::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, p.data(), p.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno != EINPROGRESS && errno != EAGAIN) return {};
  pollfd ready{fd.get(), POLLOUT, 0};
  const int timeout = static_cast<int>(std::chrono::milliseconds(kConnectWithin).count());
  if (::poll(&ready, 1, timeout) != 1) return {};
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
  return fd;
}

// The relay's tasks and queues; see `relay`.
class Relay {
 public:
  Relay(int in, int out, std::chrono::milliseconds retry, std::string origin, fs::path dir)
      : in_(in), out_(out), retry_(retry), origin_(std::move(origin)), dir_(std::move(dir)) {}

  void run() {
    reader_ = std::jthread([this](std::stop_token stop) { read_chrome(stop); });
    writer_ = std::jthread([this](std::stop_token stop) { write_chrome(stop); });
    if (!first_frame()) return stop_tasks();
    for (;;) {
      auto socket = connect(dir_, origin_, version_);
      if (!socket) {
        if (socket.error().setup) {
          queue_status(setup_status(socket.error().message));
          return stop_tasks();
        }
        if (auto s = status_frame(last_, false, socket.error().message)) queue_status(*s);
      } else {
        if (auto s = status_frame(last_, true, std::nullopt)) queue_status(*s);
        const Ended ended = connected(std::move(*socket));
        if (ended.how == Ended::ChromeGone) return stop_tasks();
        if (ended.how == Ended::Shutdown) {
          queue_status(status(false, ended.message));
          return stop_tasks();
        }
        if (auto s = status_frame(last_, false, std::string(kOpenOstrel))) queue_status(*s);
      }
      if (!wait_retry()) return stop_tasks();
    }
  }

 private:
  struct Ended {
    enum How { ChromeGone, Lost, Shutdown } how = Lost;
    std::string message;
  };

  static Value status(bool connected, std::optional<std::string> message) {
    Value v = Value::object();
    v["connected"] = connected;
    v["message"] = message ? Value(*message) : Value(nullptr);
    v["type"] = "status";
    return v;
  }
  static Value setup_status(const std::string& message) {
    Value v = Value::object();
    v["connected"] = false;
    v["message"] = message;
    v["setup"] = true;
    v["type"] = "status";
    return v;
  }

  // A status frame waits for room; one that finds the writer gone is dropped.
  void queue_status(Value frame) { (void)to_chrome_->send(std::move(frame), {}); }

  void read_chrome(std::stop_token stop) {
    FdStream stream(in_, false);
    stream.set_wake(&stop_reader_);
    stream.set_stop(stop);
    for (;;) {
      auto frame = frame::read(stream);
      if (!frame || !*frame) break;
      if (!from_chrome_->send(std::move(**frame), stop)) break;
    }
    from_chrome_->close();
  }

  void write_chrome(std::stop_token stop) {
    FdStream stream(out_, false);
    stream.set_wake(&stop_writer_);
    for (;;) {
      auto frame = to_chrome_->take(stop);
      if (!frame || !frame::write(stream, *frame)) break;
    }
    to_chrome_->close_receiver();
    writer_done_.store(true);
    signal_->bump();
  }

  // The first frame says which extension version is talking; it is never passed on.
  bool first_frame() {
    const auto deadline = Clock::now() + kFirstFrameWithin;
    for (;;) {
      const uint64_t seen = changes();
      bool ended = false;
      if (auto frame = from_chrome_->try_take(ended)) {
        if (type_of(*frame) == "hello") {
          const Value* v = models::json::member(*frame, "version");
          if (v && v->is_string()) {
            version_ = std::string(models::text::first_chars(v->get_ref<const std::string&>(), 32));
          }
        }
        return true;
      }
      if (ended) return false;
      if (!wait_change(seen, deadline)) return true;  // no frame in time: "unknown"
    }
  }

  // Waits out the retry interval, dropping Chrome's frames; false when Chrome went meanwhile.
  bool wait_retry() {
    const auto deadline = Clock::now() + retry_;
    for (;;) {
      const uint64_t seen = changes();
      bool ended = false;
      while (from_chrome_->try_take(ended)) {
      }
      if (ended) return false;
      if (!wait_change(seen, deadline)) return true;
    }
  }

  Ended connected(store::UniqueFd socket) {
    auto from_server = std::make_shared<Frames>(kQueueFrames, signal_);
    Wake stop_socket_reader;
    std::jthread socket_reader([&](std::stop_token stop) {
      FdStream stream(socket.get(), true);
      stream.set_wake(&stop_socket_reader);
      stream.set_stop(stop);
      for (;;) {
        auto frame = frame::read(stream);
        if (!frame || !*frame) break;
        if (!from_server->send(std::move(**frame), stop)) break;
      }
      from_server->close();
    });
    FdStream out(socket.get(), true);
    const Ended ended = pump(*from_server, out);
    stop_socket_reader.signal();
    socket_reader = {};
    from_server->close_receiver();
    ::shutdown(socket.get(), SHUT_WR);
    return ended;
  }

  Ended pump(Frames& from_server, FdStream& to_server) {
    std::minstd_rand coin(std::random_device{}());
    for (;;) {
      const uint64_t seen = changes();
      bool server_ended = false;
      bool chrome_ended = false;
      std::optional<Value> server;
      std::optional<Value> chrome;
      // When both have a frame, which goes first is chosen at random.
      if (coin() & 1) {
        server = from_server.try_take(server_ended);
        if (!server) chrome = from_chrome_->try_take(chrome_ended);
      } else {
        chrome = from_chrome_->try_take(chrome_ended);
        if (!chrome) server = from_server.try_take(server_ended);
      }
      if (server) {
        const std::string type = type_of(*server);
        if (type == "command" || type == "cancel" || type == "idle") {
          if (!to_chrome_->send(std::move(*server), {})) return {Ended::ChromeGone, {}};
        } else if (type == "shutdown") {
          return {Ended::Shutdown, message_of(*server, kDisconnected)};
        }
        continue;
      }
      if (chrome) {
        const std::string type = type_of(*chrome);
        if ((type == "stop" || type == "result") && !frame::write(to_server, *chrome))
          return {Ended::Lost, {}};
        continue;
      }
      if (server_ended) return {Ended::Lost, {}};
      if (chrome_ended) return {Ended::ChromeGone, {}};
      wait_change(seen, std::nullopt);
    }
  }

  uint64_t changes() {
    std::lock_guard lock(signal_->mu);
    return signal_->changes;
  }
  // False when the deadline passed first.
  bool wait_change(uint64_t seen, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(signal_->mu);
    auto changed = [&] { return signal_->changes != seen; };
    if (!deadline) {
      signal_->cv.wait(lock, changed);
      return true;
    }
    return signal_->cv.wait_until(lock, *deadline, changed);
  }

  void stop_tasks() {
    stop_reader_.signal();
    reader_ = {};
    to_chrome_->close();
    {
      std::unique_lock lock(signal_->mu);
      signal_->cv.wait_for(lock, kWriterGrace, [&] { return writer_done_.load(); });
    }
    stop_writer_.signal();
    writer_ = {};
  }

  const int in_;
  const int out_;
  const std::chrono::milliseconds retry_;
  const std::string origin_;
  const fs::path dir_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::shared_ptr<Frames> from_chrome_ = std::make_shared<Frames>(kQueueFrames, signal_);
  std::shared_ptr<Frames> to_chrome_ = std::make_shared<Frames>(kQueueFrames, signal_);
  std::string version_ = "unknown";
  std::optional<Value> last_;
  Wake stop_reader_;
  Wake stop_writer_;
  std::atomic<bool> writer_done_{false};
  std::jthread reader_;
  std::jthread writer_;
};

}  // namespace

std::optional<std::string> origin_argument(const std::vector<std::string>& args) {
  constexpr std::string_view kScheme = "chrome-extension://";
  if (args.size() == 1) {
    if (args[0].size() >= kScheme.size() && args[0].starts_with(kScheme)) return args[0];
    return std::nullopt;
  }
  if (args.size() == 2 && args[0] == "--browser-host") return args[1];
  if (args.size() == 2 && args[0].starts_with(kScheme) && args[1].starts_with("--parent-window="))
    return args[0];
  return std::nullopt;
}

std::optional<fs::path> default_bridge_dir() {
  const char* dir = std::getenv("OSTREL_BROWSER_BRIDGE_DIR");
  if (dir && *dir == '/') return fs::path(dir);
  const char* home = std::getenv("HOME");
  if (home && *home)
    return fs::path(home) / "Library/Application Support/OstrelDesktop/runtime/browser";
  return std::nullopt;
}

std::string message_of(const Value& frame, std::string_view fallback) {
  const Value* message = models::json::member(frame, "message");
  if (message && message->is_string()) {
    return std::string(
        models::text::first_chars(message->get_ref<const std::string&>(), kMessageChars));
  }
  return std::string(fallback);
}

std::optional<Value> status_frame(std::optional<Value>& last, bool connected,
                                  std::optional<std::string> message) {
  Value frame = Value::object();
  frame["connected"] = connected;
  frame["message"] = message ? Value(*message) : Value(nullptr);
  frame["type"] = "status";
  if (last && *last == frame) return std::nullopt;
  last = frame;
  return frame;
}

std::expected<store::UniqueFd, ConnectFailure> connect(const fs::path& bridge_dir,
                                                       std::string_view origin,
                                                       std::string_view version) {
  std::optional<std::string> not_private;
  auto rendezvous = read_rendezvous(bridge_dir / "bridge.json", not_private);
  if (not_private) return fail(*not_private);
  if (!rendezvous) return fail();
  const Value* secret = models::json::member(*rendezvous, "secret");
  const Value* protocol = models::json::member(*rendezvous, "protocol");
  const Value* socket_path = models::json::member(*rendezvous, "socket");
  const fs::path socket = bridge_dir / "bridge.sock";
  if (!is_hex64(secret) || !protocol || !protocol->is_number_unsigned() ||
      protocol->get<uint64_t>() != 1 || !socket_path || !socket_path->is_string() ||
      fs::path(socket_path->get<std::string>()).lexically_normal() != socket.lexically_normal()) {
    return fail();
  }
  store::UniqueFd fd = connect_socket(socket);
  if (!fd.valid()) return fail();
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
      cred.uid != ::geteuid()) {
    return fail();
  }
  FdStream stream(fd.get(), true);
  stream.set_deadline(Clock::now() + kReplyWithin);
  auto refused = [&](std::string_view message, bool setup) {
    ::shutdown(fd.get(), SHUT_WR);
    return fail(message, setup);
  };
  Sorted hello{{"extension", std::string(version)},
               {"origin", std::string(origin)},
               {"protocol", 1},
               {"secret", secret->get<std::string>()},
               {"type", "hello"}};
  if (!frame::write(stream, hello)) return refused(kOpenOstrel, false);
  auto reply = frame::read(stream);
  if (!reply || !*reply) return refused(kOpenOstrel, false);
  const std::string type = type_of(**reply);
  if (type == "welcome") return fd;
  if (type == "busy") return refused(message_of(**reply, kOtherProfile), false);
  if (type == "refused") return refused(message_of(**reply, kSetUpChrome), true);
  return refused(kOpenOstrel, false);
}

void relay(int in, int out, std::chrono::milliseconds retry, std::string_view origin,
           const fs::path& bridge_dir) {
  Relay(in, out, retry, std::string(origin), bridge_dir).run();
}

std::expected<void, std::string> run(std::string_view origin) {
  if (origin != extension_origin()) return std::unexpected(std::string(kNotOurExtension));
  auto dir = default_bridge_dir();
  if (!dir) return std::unexpected(std::string(kNoDataFolder));
  relay(STDIN_FILENO, STDOUT_FILENO, kRetryEvery, origin, *dir);
  return {};
}

}  // namespace browser::host
