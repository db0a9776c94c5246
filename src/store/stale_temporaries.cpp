#include "store/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/atomic_write.hpp"
#include "store/unique_fd.hpp"

namespace store {

namespace {

// The matching names, gathered before any is removed so the listing never sees its own changes.
std::vector<std::string> temporary_names(int dir,
                                         const std::function<bool(std::string_view)>& stale) {
  std::vector<std::string> names;
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ::close(copy);
    return names;
  }
  while (struct dirent* entry = ::readdir(stream))
    if (stale(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(stream);
  return names;
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& dir) {
  if (dir.native().find('\0') != std::string::npos) return;
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  remove_stale_temporaries(folder.get());
}

void remove_stale_temporaries(int dir) {
  remove_stale_temporaries(dir, is_temporary_name);
}

void remove_stale_temporaries(int dir, const std::function<bool(std::string_view)>& stale) {
  for (const std::string& name : temporary_names(dir, stale)) {
    // Looked at without following a link: a link of that name, or what it points to, is not ours.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) ::unlinkat(dir, name.c_str(), 0);
  }
}

}  // namespace store
