#include "browser/host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>

#include "browser/bridge.hpp"
#include "browser/fd_stream.hpp"
#include "models/text.hpp"

namespace browser::host {

namespace {

namespace fs = std::filesystem;
using models::json::Sorted;
using models::json::Value;
using Clock = std::chrono::steady_clock;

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

// A stream as the relay reads and writes it once its poll has said the descriptor is ready: each
// read or write is made at once, without the stream's own poll before it.
class Polled final : public frame::ByteStream {
 public:
  explicit Polled(FdStream& stream) : stream_(stream) {}
  std::expected<size_t, frame::StreamFailure> read_some(std::span<std::byte> into) override {
    return stream_.read_polled(into);
  }
  std::expected<size_t, frame::StreamFailure> write_some(
      std::span<const std::byte> bytes) override {
    return stream_.write_polled(bytes);
  }

 private:
  FdStream& stream_;
};

// The relay runs on one thread: it watches Chrome's input, the server's socket and, while frames
// wait for it, Chrome's output at once with poll, reads frames piece by piece as their bytes
// arrive and writes to either side only what fits. So a frame crosses the host with no hand-off
// between threads, and a peer that stops in the middle of a frame holds up nothing on the other
// side. The frames for Chrome wait in a bounded queue of their own, written in order.
class Relay {
 public:
  Relay(int in, int out, std::chrono::milliseconds retry, std::string origin, fs::path dir)
      : in_(in), out_(out), retry_(retry), origin_(std::move(origin)), dir_(std::move(dir)) {}

  void run() {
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

  // The server's side of a connection: its socket and the frame read from it so far.
  struct Server {
    explicit Server(int fd) : stream(fd, true) {}
    FdStream stream;
    frame::Reader reader;
  };

  // What the relay waits for: a whole frame from either side, the end of either side, or the
  // deadline.
  struct Event {
    enum Kind { Timeout, FromChrome, ChromeGone, FromServer, ServerGone } kind = Timeout;
    Value frame;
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

  // A status frame waits for room; one that finds the writing stopped is dropped.
  void queue_status(const Value& frame) { (void)to_chrome(frame); }

  // Queues a frame for Chrome, waiting for room while the queue is full, and writes what fits
  // now; false once writing to Chrome has stopped.
  bool to_chrome(const Value& frame) {
    while (!writer_stopped_ && to_chrome_.size() >= kQueueFrames) write_step();
    if (writer_stopped_) return false;
    auto bytes = frame::encode(frame);
    // A frame that cannot be written stops the writing once the frames before it are out.
    to_chrome_.push_back(bytes ? std::move(*bytes) : std::vector<std::byte>());
    write_ready();
    return true;
  }

  // Writes to Chrome while its output takes bytes without waiting; `polled`: the relay's poll has
  // just said it does.
  void write_ready(bool polled = false) {
    while (!writer_stopped_ && !to_chrome_.empty()) {
      if (!polled) {
        pollfd ready{out_, POLLOUT, 0};
        if (::poll(&ready, 1, 0) != 1) return;
      }
      write_step(true);
      polled = false;
    }
  }

  // One write of the first queued frame, waiting for room if need be (`ready`: the output was just
  // polled ready for it). A failed write stops the writing for good and drops what is queued.
  void write_step(bool ready = false) {
    const std::vector<std::byte>& next = to_chrome_.front();
    const auto rest = std::span(next).subspan(written_);
    auto n = next.empty() ? std::expected<size_t, frame::StreamFailure>(size_t{0})
             : ready      ? chrome_out_.write_polled(rest)
                          : chrome_out_.write_some(rest);
    if (!n || *n == 0) {
      writer_stopped_ = true;
      to_chrome_.clear();
      return;
    }
    written_ += *n;
    if (written_ < next.size()) return;
    to_chrome_.pop_front();
    written_ = 0;
  }

  // One read from Chrome's side; an event once a frame is whole or the input has ended (an
  // unreadable frame ends it as well).
  std::optional<Event> step_chrome() {
    Polled ready(chrome_in_);
    auto step = from_chrome_.step(ready);
    if (!step || *step == frame::Reader::Step::End) {
      chrome_gone_ = true;
      return Event{Event::ChromeGone, {}};
    }
    if (*step == frame::Reader::Step::Frame) return Event{Event::FromChrome, from_chrome_.take()};
    return std::nullopt;
  }
  std::optional<Event> step_server(Server& server) {
    Polled ready(server.stream);
    auto step = server.reader.step(ready);
    if (!step || *step == frame::Reader::Step::End) return Event{Event::ServerGone, {}};
    if (*step == frame::Reader::Step::Frame) return Event{Event::FromServer, server.reader.take()};
    return std::nullopt;
  }

  // Waits for the next event from Chrome and, while connected, from the server.
  Event next(Server* server, std::optional<Clock::time_point> deadline) {
    if (chrome_gone_) return {Event::ChromeGone, {}};
    for (;;) {
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) return {};
        timeout = static_cast<int>(left.count());
      }
      const bool writing = !writer_stopped_ && !to_chrome_.empty();
      pollfd fds[3] = {{in_, POLLIN, 0},
                       {server ? server->stream.fd() : -1, POLLIN, 0},
                       {writing ? out_ : -1, POLLOUT, 0}};
      const int n = ::poll(fds, 3, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        chrome_gone_ = true;
        return {Event::ChromeGone, {}};
      }
      if (fds[2].revents != 0) write_ready(fds[2].revents & POLLOUT);
      const bool chrome_ready = fds[0].revents != 0;
      const bool server_ready = server && fds[1].revents != 0;
      // When both sides are ready, which is served first is chosen at random.
      if (chrome_ready && (!server_ready || (coin_() & 1))) {
        if (auto event = step_chrome()) return std::move(*event);
      } else if (server_ready) {
        if (auto event = step_server(*server)) return std::move(*event);
      }
    }
  }

  // The first frame says which extension version is talking; it is never passed on.
  bool first_frame() {
    Event event = next(nullptr, Clock::now() + kFirstFrameWithin);
    if (event.kind == Event::ChromeGone) return false;
    if (event.kind == Event::FromChrome && type_of(event.frame) == "hello") {
      const Value* v = models::json::member(event.frame, "version");
      if (v && v->is_string()) {
        version_ = std::string(models::text::first_chars(v->get_ref<const std::string&>(), 32));
      }
    }
    return true;  // no frame in time: "unknown"
  }

  // Waits out the retry interval, dropping Chrome's frames; false when Chrome went meanwhile.
  bool wait_retry() {
    const auto deadline = Clock::now() + retry_;
    for (;;) {
      const Event event = next(nullptr, deadline);
      if (event.kind == Event::ChromeGone) return false;
      if (event.kind == Event::Timeout) return true;
    }
  }

  Ended connected(store::UniqueFd socket) {
    Server server(socket.get());
    const Ended ended = pump(server);
    ::shutdown(socket.get(), SHUT_WR);
    return ended;
  }

  Ended pump(Server& server) {
    for (;;) {
      Event event = next(&server, std::nullopt);
      switch (event.kind) {
        case Event::ServerGone:
        case Event::Timeout:
          return {Ended::Lost, {}};
        case Event::ChromeGone:
          return {Ended::ChromeGone, {}};
        case Event::FromServer: {
          const std::string type = type_of(event.frame);
          if (type == "command" || type == "cancel" || type == "idle") {
            if (!to_chrome(event.frame)) return {Ended::ChromeGone, {}};
          } else if (type == "shutdown") {
            return {Ended::Shutdown, message_of(event.frame, kDisconnected)};
          }
          break;
        }
        case Event::FromChrome: {
          const std::string type = type_of(event.frame);
          // Sent at once: a socket write never blocks, and one without room waits as before.
          Polled sending(server.stream);
          if ((type == "stop" || type == "result") && !frame::write(sending, event.frame))
            return {Ended::Lost, {}};
          break;
        }
      }
    }
  }

  // Reading Chrome's input simply stops; what is queued for Chrome is still written, for a
  // while.
  void stop_tasks() {
    chrome_out_.set_deadline(Clock::now() + kWriterGrace);
    while (!writer_stopped_ && !to_chrome_.empty()) write_step();
  }

  const int in_;
  const int out_;
  const std::chrono::milliseconds retry_;
  const std::string origin_;
  const fs::path dir_;
  FdStream chrome_in_{in_, false};
  frame::Reader from_chrome_;
  bool chrome_gone_ = false;
  std::minstd_rand coin_{std::random_device{}()};
  FdStream chrome_out_{out_, false};
  std::deque<std::vector<std::byte>> to_chrome_;  // encoded; empty: one that could not be
  size_t written_ = 0;                            // bytes of the first frame already out
  bool writer_stopped_ = false;
  std::string version_ = "unknown";
  std::optional<Value> last_;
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
