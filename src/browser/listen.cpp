/*
 * Serves the Chrome bridge on a Unix socket. Setup takes a private folder, binds the socket there,
 * then puts a rendezvous file beside it with the process id, the socket path and a secret the
 * client must send back. A Listener is then handed to the bridge, while a failure on the way
 * becomes the bridge's error text. Its accept thread starts a thread per admitted connection,
 * which checks peer and hello, registers with the bridge and passes frames in, while a writer
 * thread sends out what the bridge queues. The secret and file can be prepared ahead, by the same
 * process.
 */
#include "browser/listen.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "browser/fd_stream.hpp"
#include "models/ids.hpp"
#include "store/atomic_write.hpp"
#include "store/stale_temporaries.hpp"

namespace browser {

namespace {

namespace fs = std::filesystem;
using models::json::Sorted;
using models::json::Value;

constexpr const char* kSocketName = "bridge.sock";
constexpr const char* kRendezvousName = "bridge.json";

constexpr std::string_view kTooLong =
    "The Ostrel data folder path is too long for the Chrome bridge.";
constexpr std::string_view kSocketFailed = "Could not open the Chrome bridge socket.";
constexpr std::string_view kProtectFailed = "Could not protect the Chrome bridge socket.";
constexpr std::string_view kRendezvousFailed = "Could not write the Chrome bridge rendezvous file.";

models::AppError unavailable(std::string_view message) {
  return models::AppError::unavailable(message);
}

// System calls take the path through c_str(), which ends at the first zero byte, so a path holding
// one would name a different, shorter path.
bool has_nul(const fs::path& p) {
  return p.native().find('\0') != std::string::npos;
}

std::optional<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return std::nullopt;
  return fs::path(h);
}

// Creates each missing folder of the path with mode 0700. What is already there must be a folder,
// or lead to one: a file, or a link that leads nowhere, cannot become the folder.
bool make_folders(const fs::path& dir) {
  // Builds the path up part by part: for /a/b it tries /, then /a, then /a/b. An existing part is
  // accepted through stat, which follows links, so a parent may be a link to a folder; private_dir
  // applies the stricter test to the last part.
  fs::path built;
  for (const auto& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0) continue;
    struct stat st {};
    if (errno != EEXIST || ::stat(built.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// Process 4321 gets ".bridge.json.4321". temporary_of_gone_process reads the id back out of this
// form, so the two must change together.
std::string rendezvous_temporary(pid_t pid) {
  return std::string(".") + kRendezvousName + "." + std::to_string(pid);
}

// Whether `name` is the rendezvous temporary of a process that is gone: one killed between
// creating it and renaming it over the rendezvous file. A runtime still running may be writing
// its own.
bool temporary_of_gone_process(std::string_view name) {
  const std::string prefix = std::string(".") + kRendezvousName + ".";
  if (!name.starts_with(prefix)) return false;
  const std::string_view digits = name.substr(prefix.size());
  // For ".bridge.json.4321" this parses 4321 and builds the name again to compare.
  // ".bridge.json.007" parses as 7, whose name is ".bridge.json.7", so it does not match and is
  // left alone.
  pid_t pid = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // Only the names a runtime writes: a process id above 0, in decimal without a sign or zeros
  // before it.
  if (failed != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
      rendezvous_temporary(pid) != name)
    return false;
  // Signal 0 delivers nothing and only tests for the process. ESRCH alone means it is gone; EPERM
  // would mean it exists under another user.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

int bind_socket(const fs::path& socket_path) {
  const std::string& path = socket_path.native();
  sockaddr_un addr{};
  // The path must leave room for the terminating zero that the cleared address supplies: with a
  // sun_path of 108 bytes, 107 fit and 108 are refused.
  if (has_nul(socket_path) || path.size() >= sizeof(addr.sun_path)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The fallback for when no prepared file could be linked in. The unlink first clears a temporary
// left by an earlier process that had the same id.
bool write_rendezvous(const listen::Folder& folder, std::string_view content) {
  const std::string temp = rendezvous_temporary(::getpid());
  ::unlinkat(folder.get(), temp.c_str(), 0);
  auto written = store::write_atomic_at(folder.get(), kRendezvousName, content,
                                        {.temporary_name = temp, .exact_mode = true});
  // Once renamed the file is in place: a failed sync of the folder after that does not undo it.
  return written || written.error().renamed;
}

// The rendezvous object written and synced as a file without a name in `dir`, mode 0600; none
// where the file system cannot make one.
store::UniqueFd unnamed_rendezvous(const fs::path& dir, std::string_view content) {
  if (has_nul(dir)) return store::UniqueFd();
  store::UniqueFd file(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!file.valid()) return file;
  // A write may take only part of the content, so the loop goes on from what is done. A result of
  // zero counts as failure, since repeating it might not end.
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(file.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return store::UniqueFd();
    done += static_cast<size_t>(n);
  }
  // The content is synced while the file still has no name, so the later link and rename do not
  // publish data that is yet to reach the disk.
  int synced = 0;
  do {
    synced = ::fsync(file.get());
  } while (synced != 0 && errno == EINTR);
  // The umask may have taken bits off the mode given to open, so the exact mode is set here.
  if (synced != 0 || ::fchmod(file.get(), 0600) != 0) return store::UniqueFd();
  return file;
}

// The two failures differ in what follows: not_linked lets set_up write the file in the usual way,
// while failed ends the setup with an error.
enum class Placed { placed, failed, not_linked };

// Gives the prepared file its temporary name (created anew: a name that is still taken fails the
// link), then renames it over the rendezvous file, as a file written there would be. not_linked
// when it could not be linked in at all, and the rendezvous is then written as usual.
Placed place_rendezvous(const listen::Folder& folder, const store::UniqueFd& file) {
  if (!file.valid()) return Placed::not_linked;
  const std::string temp = rendezvous_temporary(::getpid());
  ::unlinkat(folder.get(), temp.c_str(), 0);
  // A file opened with O_TMPFILE gets a name by linking its /proc/self/fd entry, with
  // AT_SYMLINK_FOLLOW so that the link leads to the file itself. linkat cannot replace an existing
  // name, which is why the rendezvous name is reached by a rename.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::linkat(AT_FDCWD, self.c_str(), folder.get(), temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return Placed::not_linked;
  if (::renameat(folder.get(), temp.c_str(), folder.get(), kRendezvousName) != 0) {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return Placed::failed;
  }
  return Placed::placed;
}

// The effective user of the peer of a Unix socket; none when it cannot be read.
std::optional<uid_t> peer_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  return cred.uid;
}

// Gathers the differences of all bytes rather than stopping at the first, so the time taken does
// not tell how much of a guess matched. "ab" against "ac" leaves 0x62 ^ 0x63 = 1, which is not
// zero, so they differ. Only a difference in length returns early.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

// Sends a refusal (failures ignored), then ends the sending side.
void refuse(FdStream& stream, const Sorted& reply) {
  (void)frame::write(stream, reply);
  ::shutdown(stream.fd(), SHUT_WR);
}

// The running listener: the accept loop and the threads of its connections. Dropping it stops
// accepting, gives the connections a moment to end by themselves (a disconnected one writes its
// shutdown message first), then wakes whatever still waits and joins every thread.
class Listener {
 public:
  Listener(store::UniqueFd socket, BrowserBridge bridge, std::string secret, ListenOptions options)
      : socket_(std::move(socket)),
        bridge_(std::move(bridge)),
        secret_(std::move(secret)),
        options_(std::move(options)) {
    // Started in the body, once the other members exist, because the thread uses them at once.
    accept_ = std::jthread([this](std::stop_token stop) { serve_bridge(stop); });
  }

  ~Listener() {
    // The accept thread is woken and joined first, so no connection can be added to the list
    // during the steps below.
    stop_accepting_.signal();
    accept_ = {};
    {
      // A connection may need one watch tick to notice that the bridge has let it go and then the
      // writer's grace to send its last frames, so the wait allows for both.
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, listen::kWriterGrace + listen::kWatchTick, [&] { return live_ == 0; });
    }
    stop_all_.signal();
    std::list<Connection> connections;
    {
      // The list is moved out under the lock but joined without it: each connection thread takes
      // mu_ as its last step, and joining while holding it would deadlock.
      std::lock_guard lock(mu_);
      connections = std::move(connections_);
    }
    connections.clear();  // joins
  }

 private:
  // `done` is shared with the thread, which sets it near its end so that reap can tell which
  // threads to join without waiting on a live one.
  struct Connection {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void serve_bridge(std::stop_token stop) {
    while (!stop.stop_requested()) {
      // The wait has no timeout; stop_accepting_ is what ends it. After an interrupted poll both
      // revents are still zero, so the loop simply goes round again.
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_accepting_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        pause();
        continue;
      }
      if (fds[1].revents & POLLIN) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno != EINTR && errno != EAGAIN) pause();
        continue;
      }
      store::UniqueFd accepted(fd);
      reap();
      // waiting_ is raised only on this thread, so testing and then adding cannot pass the limit.
      // It counts connections whose hello has not arrived yet, not those already being served.
      if (waiting_.load() >= listen::kMaxWaitingHellos) continue;  // closed at once
      ++waiting_;
      auto done = std::make_shared<std::atomic<bool>>(false);
      // The lock is held until the connection is in the list. live_ goes up before the thread
      // exists, so the thread's own decrement cannot come first.
      std::lock_guard lock(mu_);
      ++live_;
      connections_.push_back(
          Connection{std::jthread([this, done, conn = std::move(accepted)]() mutable {
                       serve_connection(std::move(conn));
                       // By now serve_connection has returned and its socket is closed. The flag
                       // is set before mu_ is taken, so reap may find it set while this thread
                       // still needs the lock.
                       done->store(true);
                       std::lock_guard lock(mu_);
                       --live_;
                       cv_.notify_all();
                     }),
                     done});
    }
  }

  // A failed accept is retried after a short wait.
  void pause() {
    // Waits on the stop signal instead of sleeping, so that shutting down is not held up by the
    // retry delay.
    pollfd wake{stop_accepting_.fd(), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(listen::kAcceptRetry.count()));
  }

  void reap() {
    // Declared before the lock guard, so it is destroyed after it. Swapping the two lines would
    // join threads under the lock they need in order to finish.
    std::list<Connection> finished;
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done->load()) {
        finished.splice(finished.end(), connections_, it++);
      } else {
        ++it;
      }
    }
    // The finished threads are joined as `finished` goes, after the lock is released.
  }

  // Takes one connection through peer check, hello, setup check, registration and welcome, then
  // reads on this thread while a second one writes. It owns the socket, which closes when it
  // returns.
  void serve_connection(store::UniqueFd socket) {
    bool counted_waiting = true;
    // The count must drop once per connection, either after a hello arrives or on an early return.
    // The copy held by `finally` captures the same flag by reference, so its later call does
    // nothing if the count has already dropped.
    auto stop_waiting = [&] {
      if (counted_waiting) --waiting_;
      counted_waiting = false;
    };
    struct Done {
      std::function<void()> f;
      ~Done() { f(); }
    } finally{stop_waiting};

    // A peer of another user is dropped before a byte is read, and gets no reply.
    const auto peer = peer_user(socket.get());
    if (!peer || *peer != ::geteuid()) return;
    FdStream stream(socket.get(), true);
    stream.set_wake(&stop_all_);
    // The deadline covers the hello alone and is lifted afterwards, since an admitted connection
    // may stay quiet for long.
    stream.set_deadline(FdStream::Clock::now() + listen::kHelloWithin);
    auto hello = frame::read(stream);
    stream.set_deadline(std::nullopt);
    if (!hello || !*hello) {
      ::shutdown(socket.get(), SHUT_WR);
      return;
    }
    stop_waiting();
    if (!hello_passes(**hello, secret_, options_.origin)) {
      refuse(stream, Sorted{{"type", "unauthorized"}});
      return;
    }
    // Looked up again for each connection, so setting up or removing the manifest counts from the
    // next hello on, without a restart. Options without a manifest skip the check.
    if (options_.manifest && !setup_present(*options_.manifest)) {
      refuse(stream, Sorted{{"message", std::string(kRefusedMessage)}, {"type", "refused"}});
      return;
    }
    // Registration comes before the welcome because the bridge may still turn the connection down,
    // and the reply is then busy. Frames the bridge queues meanwhile wait until the writer starts,
    // so the welcome goes out first.
    auto queue = std::make_shared<Outgoing>(kOutgoingCapacity);
    auto id = bridge_.register_connection(Sender<Sorted>(queue), extension_version(**hello));
    if (!id) {
      refuse(stream, Sorted{{"message", std::string(kBusyMessage)}, {"type", "busy"}});
      return;
    }
    if (!frame::write(stream, Sorted{{"protocol", 1}, {"type", "welcome"}})) {
      bridge_.unregister(*id);
      return;
    }

    auto writer_done = std::make_shared<std::atomic<bool>>(false);
    // The writer is declared after the queue and the flag, and so is joined before they and the
    // socket go away.
    std::jthread writer([this, fd = socket.get(), queue, writer_done](std::stop_token stop) {
      write_frames(fd, *queue, stop);
      writer_done->store(true);
      // Taking the lock between setting the flag and notifying closes the gap in which the waiting
      // thread has tested the flag but is not yet asleep.
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    read_frames(stream, *id);
    // Reading has ended, so the bridge lets go of the connection first; the writer then gets its
    // grace to send what is still queued.
    bridge_.unregister(*id);
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, listen::kWriterGrace, [&] { return writer_done->load(); });
    }
    // A writer stuck on a stalled peer is cut off rather than left behind.
    writer.request_stop();
    // Shutting down both directions makes a write blocked on a full socket return, so the join at
    // the end of this function does not hang.
    if (!writer_done->load()) ::shutdown(socket.get(), SHUT_RDWR);
  }

  // Uses its own stream over the shared descriptor, because reader and writer wait under different
  // conditions: this one heeds the thread's stop request as well as stop_all_.
  void write_frames(int fd, Outgoing& queue, std::stop_token stop) {
    FdStream stream(fd, true);
    stream.set_wake(&stop_all_);
    stream.set_stop(stop);
    for (;;) {
      auto next = queue.take(stop);
      if (!next) break;
      const Sorted* type = models::json::member(*next, "type");
      // A shutdown frame is the last one sent, even if more are queued behind it.
      const bool shutdown = type && type->is_string() && *type == "shutdown";
      if (!frame::write(stream, *next) || shutdown) break;
    }
    queue.close_receiver();
    ::shutdown(fd, SHUT_WR);
  }

  void read_frames(FdStream& stream, uint64_t id) {
    // Ties the read to the bridge's view of this connection, so that a thread waiting on a quiet
    // peer can leave once its id is no longer current.
    stream.set_watch(listen::kWatchTick, [this, id] { return bridge_.is_current(id); });
    for (;;) {
      auto message = frame::read(stream);
      if (!message || !*message) return;
      bridge_.deliver(id, **message);
    }
  }

  store::UniqueFd socket_;
  BrowserBridge bridge_;
  const std::string secret_;
  const ListenOptions options_;
  Wake stop_accepting_;
  Wake stop_all_;
  std::atomic<size_t> waiting_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  size_t live_ = 0;
  std::list<Connection> connections_;
  std::jthread accept_;
};

}  // namespace

ListenOptions ListenOptions::defaults() {
  return ListenOptions{extension_origin(), chrome_manifest_path()};
}

std::optional<fs::path> chrome_manifest_path() {
  auto h = home();
  if (!h) return std::nullopt;
  return *h / "Library/Application Support/Google/Chrome/NativeMessagingHosts" /
         (std::string(kHostName) + ".json");
}

std::vector<fs::path> chromium_manifest_paths() {
  auto h = home();
  if (!h) return {};
  static constexpr std::string_view kRoots[] = {"Google/Chrome",  "BraveSoftware/Brave-Browser",
                                                "Microsoft Edge", "Arc/User Data",
                                                "Vivaldi",        "Chromium"};
  std::vector<fs::path> paths;
  for (auto root : kRoots) {
    paths.push_back(*h / "Library/Application Support" / root / "NativeMessagingHosts" /
                    (std::string(kHostName) + ".json"));
  }
  return paths;
}

// For Chrome's own manifest path, a manifest in the folder of another listed browser also counts.
// A different path, such as one passed in the options, is judged by that file alone. Errors while
// looking count as absent.
bool setup_present(const fs::path& manifest) {
  std::error_code ec;
  if (fs::is_regular_file(manifest, ec)) return true;
  auto chrome = chrome_manifest_path();
  if (!chrome || manifest.lexically_normal() != chrome->lexically_normal()) return false;
  for (const auto& path : chromium_manifest_paths()) {
    if (fs::is_regular_file(path, ec)) return true;
  }
  return false;
}

// Every field must be present and of the right type. The protocol has to be the unsigned number 1,
// so "1" as a string or -1 fails. The same number stands in the welcome and the rendezvous file,
// and they need to change together.
bool hello_passes(const Value& hello, std::string_view secret, std::string_view origin) {
  const Value* type = models::json::member(hello, "type");
  if (!type || !type->is_string() || *type != "hello") return false;
  const Value* protocol = models::json::member(hello, "protocol");
  if (!protocol || !protocol->is_number_unsigned() || protocol->get<uint64_t>() != 1) return false;
  const Value* given = models::json::member(hello, "secret");
  if (!given || !given->is_string() || !same_secret(given->get_ref<const std::string&>(), secret))
    return false;
  const Value* from = models::json::member(hello, "origin");
  return from && from->is_string() && from->get_ref<const std::string&>() == origin;
}

// Drops characters outside letters, digits, '-' and '.', and keeps at most 32: "1.2 (beta)"
// becomes "1.2beta". A missing or non-string version gives "unknown", but a string with nothing
// allowed in it gives an empty one.
std::string extension_version(const Value& hello) {
  const Value* version = models::json::member(hello, "extension");
  if (!version || !version->is_string()) return "unknown";
  std::string kept;
  for (char c : version->get_ref<const std::string&>()) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (allowed) kept.push_back(c);
    if (kept.size() == 32) break;
  }
  return kept;
}

namespace listen {

// The descriptor returned is for the folder that was checked. set_up removes, renames and changes
// modes through it, so those steps stay in that folder even if the path comes to lead elsewhere.
models::Result<Folder> private_dir(const fs::path& dir) {
  if (has_nul(dir) || dir.empty() || !make_folders(dir))
    return std::unexpected(unavailable("Could not create the Chrome bridge folder."));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(unavailable("Could not inspect the Chrome bridge folder."));
  const auto not_owned = [] {
    return std::unexpected(
        models::AppError::forbidden("The Chrome bridge folder is not owned by this user."));
  };
  // A link in the folder's place is refused, never followed.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return not_owned();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(unavailable("Could not inspect the Chrome bridge folder."));
  Folder folder(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0)
    return std::unexpected(unavailable("Could not inspect the Chrome bridge folder."));
  // The folder opened is the one checked, not one swapped in since.
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return not_owned();
  int changed = 0;
  do {
    // The folder may have existed with a wider mode, as make_folders sets 0700 only on those it
    // creates.
    changed = ::fchmod(fd, 0700);
  } while (changed != 0 && errno == EINTR);
  if (changed != 0)
    return std::unexpected(unavailable("Could not protect the Chrome bridge folder."));
  return folder;
}

// 32 random bytes become 64 hexadecimal digits, plain text that goes into JSON without escaping.
// Any other length from the source is an error rather than a shorter secret.
models::Result<std::string> random_secret() {
  std::string bytes = models::random_bytes(32);
  if (bytes.size() != 32)
    return std::unexpected(unavailable("Could not create the Chrome bridge secret."));
  return models::to_hex(bytes);
}

std::string rendezvous_json(long pid, const std::string& secret, const fs::path& socket_path) {
  Sorted v = Sorted::object();
  v["pid"] = pid;
  v["protocol"] = 1;
  v["secret"] = secret;
  v["socket"] = socket_path.native();
  return models::json::dump(v);
}

namespace {

// The order matters: old names are removed before the bind, which fails on an existing name, and
// the rendezvous file comes after the socket is listening, so a client that finds the file can
// connect. Clients that arrive before the accept thread runs wait in the backlog.
models::Status set_up(const fs::path& data_dir, const BrowserBridge& bridge, ListenOptions options,
                      Prepared prepared) {
  fs::path dir = data_dir / "browser";
  auto folder = private_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  fs::path socket_path = dir / kSocketName;
  // Tested before the bind so that a long path is reported as such and not as a general socket
  // failure.
  if (socket_path.native().size() >= kSocketPathLimit)
    return std::unexpected(unavailable(kTooLong));
  fs::path rendezvous_path = dir / kRendezvousName;

  // Left over from an earlier run, normally.
  store::remove_stale_temporaries(folder->get(), temporary_of_gone_process);
  ::unlinkat(folder->get(), kRendezvousName, 0);
  ::unlinkat(folder->get(), kSocketName, 0);

  store::UniqueFd listener(bind_socket(socket_path));
  if (!listener.valid()) return std::unexpected(unavailable(kSocketFailed));
  // The mode the socket gets from bind depends on the umask, so it is narrowed here, before the
  // rendezvous file announces it.
  if (::fchmodat(folder->get(), kSocketName, 0600, 0) != 0)
    return std::unexpected(unavailable(kProtectFailed));
  // The prepared file already contains the prepared secret, so the listener has to use that same
  // one; a new secret would turn away clients that read the file.
  auto secret = prepared.secret ? std::move(prepared.secret) : random_secret();
  if (!secret) return std::unexpected(secret.error());
  const Placed placed = place_rendezvous(*folder, prepared.file);
  if (placed == Placed::failed ||
      (placed == Placed::not_linked &&
       !write_rendezvous(*folder, rendezvous_json(::getpid(), *secret, socket_path))))
    return std::unexpected(unavailable(kRendezvousFailed));

  bridge.set_listening(socket_path, rendezvous_path);
  bridge.adopt_listener(std::make_shared<Listener>(std::move(listener), bridge, std::move(*secret),
                                                   std::move(options)));
  return models::ok();
}

}  // namespace

void start(const fs::path& data_dir, const BrowserBridge& bridge) {
  start(data_dir, bridge, ListenOptions::defaults());
}

void start(const fs::path& data_dir, const BrowserBridge& bridge, ListenOptions options) {
  auto outcome = set_up(data_dir, bridge, std::move(options), Prepared{});
  // Nothing is returned to the caller: success clears the bridge's error and failure sets its
  // message.
  bridge.set_error(outcome ? std::nullopt : std::optional(outcome.error().message));
}

void start(const fs::path& data_dir, const BrowserBridge& bridge, Prepared prepared) {
  auto outcome = set_up(data_dir, bridge, ListenOptions::defaults(), std::move(prepared));
  bridge.set_error(outcome ? std::nullopt : std::optional(outcome.error().message));
}

// Must run in the process that later calls start, since the file holds this process id and is
// reached by its descriptor. Each failure here is soft: without a file, set_up writes one itself
// and reports a path that is too long.
Prepared prepare(const fs::path& data_dir) {
  Prepared prepared{.secret = random_secret(), .file = {}};
  if (!prepared.secret) return prepared;
  const fs::path socket_path = data_dir / "browser" / kSocketName;
  if (socket_path.native().size() >= kSocketPathLimit) return prepared;
  // Opened in data_dir because the browser folder may not exist until set_up makes it. The later
  // link needs both on one file system; otherwise it fails and the usual write takes over.
  prepared.file =
      unnamed_rendezvous(data_dir, rendezvous_json(::getpid(), *prepared.secret, socket_path));
  return prepared;
}

}  // namespace listen
}  // namespace browser
