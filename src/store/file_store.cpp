#include "store/file_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "models/app_error.hpp"
#include "store/unique_fd.hpp"

namespace store {

namespace {

enum class Links { follow, refuse };

std::expected<std::optional<std::string>, ReadError> read_limited(const std::filesystem::path& path,
                                                                  uint64_t limit, Links links) {
  // Opened without waiting, so that a FIFO of that name cannot hold us until a writer comes (and
  // a terminal never becomes ours); anything but a regular file is then refused unread.
  const int no_follow = links == Links::refuse ? O_NOFOLLOW : 0;
  const ReadError::Kind other =
      links == Links::refuse ? ReadError::Kind::not_regular : ReadError::Kind::io;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    // O_NOFOLLOW refuses a link at the last step with ELOOP.
    if (errno == ELOOP && links == Links::refuse) return std::unexpected(ReadError{other, ELOOP});
    return std::unexpected(ReadError{ReadError::Kind::io, errno});
  }
  struct stat st {};
  int refused = 0;
  ReadError::Kind kind = ReadError::Kind::io;
  if (::fstat(fd, &st) != 0) {
    refused = errno;
  } else if (!S_ISREG(st.st_mode)) {
    refused = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    kind = other;
  } else if (int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    refused = errno;
  }
  if (refused != 0) {
    ::close(fd);
    return std::unexpected(ReadError{kind, refused});
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return std::unexpected(ReadError{ReadError::Kind::too_large, 0});
  }
  // Read straight into the string, sized from the file's length (one more byte, to see a file
  // that grew past it); a file that is longer than it said grows the string as it goes. The room
  // is not cleared first: only what the reads fill is kept.
  std::string out;
  const uint64_t expected = static_cast<uint64_t>(st.st_size) + 1;
  const auto uncleared = [](char*, size_t n) { return n; };
  out.resize_and_overwrite(static_cast<size_t>(std::max<uint64_t>(expected, 4096)), uncleared);
  size_t used = 0;
  while (true) {
    if (used == out.size()) out.resize_and_overwrite(out.size() * 2, uncleared);
    uint64_t want = std::min<uint64_t>(out.size() - used, limit + 1 - used);
    ssize_t n = ::read(fd, out.data() + used, static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(ReadError{ReadError::Kind::io, err});
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > limit) {
      ::close(fd);
      return std::unexpected(ReadError{ReadError::Kind::too_large, 0});
    }
  }
  out.resize(used);
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

constexpr std::string_view kSetAside = ".unreadable-";

std::string set_aside_name(const std::filesystem::path& path) {
  return path.filename().native() + std::string(kSetAside) + std::to_string(models::now_ms());
}

// Whether `entry` is the name of a copy set aside of the file `name`: "<name>.unreadable-" and
// the milliseconds in digits.
bool is_set_aside_of(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name)) return false;
  entry.remove_prefix(name.size());
  if (!entry.starts_with(kSetAside)) return false;
  entry.remove_prefix(kSetAside.size());
  return !entry.empty() &&
         std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::expected<std::optional<std::string>, ReadError> read_bounded(const std::filesystem::path& path,
                                                                  uint64_t limit) {
  return read_limited(path, limit, Links::follow);
}

std::expected<std::optional<std::string>, ReadError> read_own_bounded(
    const std::filesystem::path& path, uint64_t limit) {
  return read_limited(path, limit, Links::refuse);
}

std::expected<std::optional<std::string>, ReadError> read_linked_bounded(
    const std::filesystem::path& path, uint64_t limit) {
  auto bytes = read_limited(path, limit, Links::follow);
  struct stat st {};
  if (bytes && !*bytes && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected(ReadError{ReadError::Kind::io, ENOENT});
  return bytes;
}

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path) {
  const std::string name = set_aside_name(path);
  const std::filesystem::path target = path.parent_path() / name;
  if (::rename(path.c_str(), target.c_str()) != 0) return std::nullopt;
  // The mode of a link moved aside would be its target's: that is left alone.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(target.c_str(), 0600);
  (void)remove_set_aside(path, name);
  return target;
}

std::expected<std::optional<std::filesystem::path>, int> copy_aside(
    const std::filesystem::path& path, uint64_t limit) {
  using Copied = std::optional<std::filesystem::path>;
  if (path.native().find('\0') != std::string::npos) return std::unexpected(EINVAL);
  auto bytes = read_own_bounded(path, limit);
  if (!bytes) {
    switch (bytes.error().kind) {
      case ReadError::Kind::not_regular:
        return Copied{};
      case ReadError::Kind::too_large:
        return std::unexpected(EFBIG);
      case ReadError::Kind::io:
        break;
    }
    return std::unexpected(bytes.error().error);
  }
  if (!*bytes) return Copied{};
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(errno);
  const std::string name = set_aside_name(path);
  AtomicWriteOptions options;
  options.exact_mode = true;
  // An earlier copy of that name is never replaced.
  options.keep_existing = true;
  auto written = write_atomic_at(folder.get(), name, **bytes, options);
  if (!written && !written.error().renamed) return std::unexpected(written.error().error);
  (void)remove_set_aside(path, name);
  return Copied{dir / name};
}

int remove_set_aside(const std::filesystem::path& path, std::string_view kept) {
  if (path.native().find('\0') != std::string::npos) return EINVAL;
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  const std::string name = path.filename().native();
  if (name.empty()) return EINVAL;
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return errno == ENOENT ? 0 : errno;
  int failed = 0;
  std::vector<std::string> doomed;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name != kept && is_set_aside_of(entry_name, name)) doomed.emplace_back(entry_name);
  }
  const int fd = ::dirfd(folder);
  for (const std::string& doomed_name : doomed) {
    // Files and links only: a folder of that name is none of ours to empty.
    struct stat st {};
    if (::fstatat(fd, doomed_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && failed == 0) failed = errno;
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    if (::unlinkat(fd, doomed_name.c_str(), 0) != 0 && errno != ENOENT && failed == 0)
      failed = errno;
  }
  ::closedir(folder);
  return failed;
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
