/*
 * Writes whole files by building them under a temporary name and then giving them the final one.
 * `write_atomic` only opens the parent folder; `write_atomic_at` does the work through that
 * descriptor, so its steps name entries of the same open folder. Errors carry a flag that is true
 * once the final name holds the new content, which tells the caller whether the old state still
 * stands.
 */
#include "store/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "models/ids.hpp"
#include "store/unique_fd.hpp"
#include "store/write_all.hpp"

namespace store {

namespace {

constexpr int kTemporaryFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNameTries = 16;
constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr size_t kTemporarySuffix = 6;

bool is_entry_name(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos &&
         name.find('/') == std::string_view::npos;
}

struct Temporary {
  UniqueFd file;
  std::string name;
};

// A given name is tried once and its error, EEXIST included, goes to the caller; drawn names get
// up to 16 tries, and only EEXIST leads to another.
std::expected<Temporary, int> create_temporary(int dir, std::string_view given) {
  if (!given.empty()) {
    std::string name(given);
    UniqueFd file(::openat(dir, name.c_str(), kTemporaryFlags, 0600));
    if (!file.valid()) return std::unexpected(errno);
    return Temporary{std::move(file), std::move(name)};
  }
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string suffix = models::random_alphanumeric(kTemporarySuffix);
    if (suffix.size() != kTemporarySuffix) return std::unexpected(EIO);
    std::string name = std::string(kTemporaryPrefix) + suffix;
    UniqueFd file(::openat(dir, name.c_str(), kTemporaryFlags, 0600));
    if (file.valid()) return Temporary{std::move(file), std::move(name)};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

}  // namespace

std::expected<void, WriteError> write_atomic_at(int dir, std::string_view name,
                                                std::string_view bytes,
                                                const AtomicWriteOptions& options) {
  if (!is_entry_name(name) ||
      (!options.temporary_name.empty() && !is_entry_name(options.temporary_name)))
    return std::unexpected(WriteError{EINVAL, false});
  auto temporary = create_temporary(dir, options.temporary_name);
  if (!temporary) return std::unexpected(WriteError{temporary.error(), false});
  UniqueFd& file = temporary->file;
  const std::string& temporary_name = temporary->name;
  const std::string final_name(name);

  // Only for failures before the final name is in place. The error is passed by value because the
  // cleanup calls may overwrite `errno`.
  auto fail = [&](int err) {
    file.reset();
    ::unlinkat(dir, temporary_name.c_str(), 0);
    return std::unexpected(WriteError{err, false});
  };
  // The umask reduces the mode given to `openat`: with 0277, 0600 becomes 0400 until this call.
  if (options.exact_mode && ::fchmod(file.get(), 0600) != 0) return fail(errno);
  if (int err = write_all(file.get(), bytes)) return fail(err);
  if (int err = sync_fd(file.get())) return fail(err);
  // Closing can still report a write error, so it comes while the old file is untouched.
  if (int err = file.close()) return fail(err);
  if (options.keep_existing) {
    // Unlike `renameat`, `linkat` fails when the final name exists. Afterwards both names refer to
    // one file, so a failed unlink reports the content as in place.
    if (::linkat(dir, temporary_name.c_str(), dir, final_name.c_str(), 0) != 0) return fail(errno);
    if (::unlinkat(dir, temporary_name.c_str(), 0) != 0)
      return std::unexpected(WriteError{errno, true});
  } else if (::renameat(dir, temporary_name.c_str(), dir, final_name.c_str()) != 0) {
    return fail(errno);
  }
  if (int err = sync_fd(dir)) return std::unexpected(WriteError{err, true});
  return {};
}

std::expected<void, WriteError> write_atomic(const std::filesystem::path& path,
                                             std::string_view bytes) {
  const std::filesystem::path dir = path.parent_path();
  // A bare name such as `a.json` has no parent path and gives ENOENT rather than meaning the
  // current folder.
  if (dir.empty() || path.filename().empty()) return std::unexpected(WriteError{ENOENT, false});
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(WriteError{errno, false});
  return write_atomic_at(folder.get(), path.filename().native(), bytes);
}

bool is_temporary_name(std::string_view name) {
  // The length is 4 + 6 = 10: `.tmpA1b2C3` passes, `.tmpA1b2C` with 9 does not.
  if (name.size() != kTemporaryPrefix.size() + kTemporarySuffix ||
      !name.starts_with(kTemporaryPrefix))
    return false;
  name.remove_prefix(kTemporaryPrefix.size());
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace store
