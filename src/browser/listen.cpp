#include "browser/listen.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "models/ids.hpp"
#include "models/json.hpp"
#include "store/atomic_write.hpp"

namespace browser::listen {

namespace {

constexpr const char* kSocketName = "bridge.sock";
constexpr const char* kRendezvousName = "bridge.json";

constexpr std::string_view kTooLong =
    "The Ostrel data folder path is too long for the Chrome bridge.";
constexpr std::string_view kSocketFailed = "Could not open the Chrome bridge socket.";
constexpr std::string_view kProtectFailed = "Could not protect the Chrome bridge socket.";
constexpr std::string_view kRendezvousFailed = "Could not write the Chrome bridge rendezvous file.";

// The bridge's own failures; the start-up goes on without it.
models::AppError unavailable(std::string_view message) {
  return models::AppError::unavailable(message);
}

bool has_nul(const std::filesystem::path& p) {
  return p.native().find('\0') != std::string::npos;
}

// Binds and listens on the socket path; -1 on failure.
int bind_socket(const std::filesystem::path& socket_path) {
  const std::string& path = socket_path.native();
  sockaddr_un addr{};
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

// Writes the rendezvous file through a temporary file of this process, then moves it in place.
bool write_rendezvous(const Folder& folder, std::string_view content) {
  std::string temp = std::string(".") + kRendezvousName + "." + std::to_string(::getpid());
  ::unlinkat(folder.get(), temp.c_str(), 0);
  auto written = store::write_atomic_at(folder.get(), kRendezvousName, content,
                                        {.temporary_name = temp, .exact_mode = true});
  // Once renamed the file is in place: a failed sync of the folder after that does not undo it.
  return written || written.error().renamed;
}

}  // namespace

models::Result<Folder> private_dir(const std::filesystem::path& dir) {
  if (has_nul(dir) || dir.empty())
    return std::unexpected(unavailable("Could not create the Chrome bridge folder."));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(unavailable("Could not create the Chrome bridge folder."));
  // O_NOFOLLOW: a link in the folder's place is refused, never followed.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(unavailable("Could not inspect the Chrome bridge folder."));
  Folder folder(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(unavailable("Could not inspect the Chrome bridge folder."));
  if (st.st_uid != ::geteuid())
    return std::unexpected(
        models::AppError::forbidden("The Chrome bridge folder is not owned by this user."));
  if (::fchmod(fd, 0700) != 0)
    return std::unexpected(unavailable("Could not protect the Chrome bridge folder."));
  return folder;
}

models::Result<std::string> random_secret() {
  std::string bytes = models::random_bytes(32);
  if (bytes.size() != 32)
    return std::unexpected(unavailable("Could not create the Chrome bridge secret."));
  return models::to_hex(bytes);
}

std::string rendezvous_json(long pid, const std::string& secret,
                            const std::filesystem::path& socket_path) {
  models::json::Value v = models::json::Value::object();
  v["pid"] = pid;
  v["protocol"] = 1;
  v["secret"] = secret;
  v["socket"] = socket_path.native();
  return models::json::dump(v);
}

namespace {

models::Result<int> set_up(const std::filesystem::path& data_dir, const BrowserBridge& bridge) {
  std::filesystem::path dir = data_dir / "browser";
  auto folder = private_dir(dir);
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path socket_path = dir / kSocketName;
  if (socket_path.native().size() >= kSocketPathLimit)
    return std::unexpected(unavailable(kTooLong));
  std::filesystem::path rendezvous_path = dir / kRendezvousName;

  // Left over from an earlier run, normally.
  ::unlinkat(folder->get(), kRendezvousName, 0);
  ::unlinkat(folder->get(), kSocketName, 0);

  int listen_fd = bind_socket(socket_path);
  if (listen_fd < 0) return std::unexpected(unavailable(kSocketFailed));
  auto fail = [&](std::string_view message) {
    ::close(listen_fd);
    return std::unexpected(unavailable(message));
  };
  if (::fchmodat(folder->get(), kSocketName, 0600, 0) != 0) return fail(kProtectFailed);
  auto secret = random_secret();
  if (!secret) return fail(secret.error().message);
  if (!write_rendezvous(*folder, rendezvous_json(::getpid(), *secret, socket_path)))
    return fail(kRendezvousFailed);

  bridge.adopt_listener(listen_fd, socket_path, rendezvous_path);
  return listen_fd;
}

}  // namespace

void start(const std::filesystem::path& data_dir, const BrowserBridge& bridge) {
  auto outcome = set_up(data_dir, bridge);
  if (outcome) {
    bridge.set_error(std::nullopt);
  } else {
    bridge.set_error(outcome.error().message);
  }
}

}  // namespace browser::listen
