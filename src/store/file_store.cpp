#include "store/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "models/app_error.hpp"
#include "models/ids.hpp"

namespace store {

namespace {

int sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::expected<void, WriteError> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty() || path.filename().empty()) return std::unexpected(WriteError{ENOENT, false});

  int fd = -1;
  std::filesystem::path tmp;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    std::string suffix = models::random_alphanumeric(6);
    if (suffix.size() != 6) return std::unexpected(WriteError{EIO, false});
    tmp = dir / (".tmp" + suffix);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(WriteError{errno, false});
  }
  if (fd < 0) return std::unexpected(WriteError{EEXIST, false});

  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(WriteError{err, false});
  };
  if (int err = write_all(fd, bytes)) return fail(err);
  if (int err = sync_fd(fd)) return fail(err);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  ::close(fd);

  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(WriteError{errno, true});
  int err = sync_fd(dfd);
  ::close(dfd);
  if (err) return std::unexpected(WriteError{err, true});
  return {};
}

std::expected<std::optional<std::string>, ReadError> read_bounded(const std::filesystem::path& path,
                                                                  uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(ReadError{ReadError::Kind::io, errno});
  }
  std::string out;
  char buf[65536];
  while (true) {
    uint64_t want = limit + 1 - out.size();
    if (want > sizeof buf) want = sizeof buf;
    ssize_t n = ::read(fd, buf, static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(ReadError{ReadError::Kind::io, err});
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit) {
      ::close(fd);
      return std::unexpected(ReadError{ReadError::Kind::too_large, 0});
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  target += ".unreadable-" + std::to_string(models::now_ms());
  if (::rename(path.c_str(), target.c_str()) != 0) return std::nullopt;
  ::chmod(target.c_str(), 0600);
  return target;
}

int ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.value();
  return 0;
}

int ensure_private_dir(const std::filesystem::path& dir) {
  if (int err = ensure_dir(dir)) return err;
  while (::chmod(dir.c_str(), 0700) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace store
