#include "artifact_files/workspace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "artifacts/artifact_rules.hpp"
#include "artifacts/artifact_summary.hpp"
#include "models/text.hpp"
#include "store/atomic_write.hpp"
#include "store/write_all.hpp"

namespace artifact_files::disk {

namespace {

using artifacts::file_error;

constexpr const char* kWorkspaceName = "workspace";

std::unexpected<models::AppError> fail() {
  return std::unexpected(file_error());
}

bool has_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

// The strongest flush this system offers: the file's data and metadata on the device.
bool flush(int fd) {
  return store::sync_fd(fd) == 0;
}

// At most `limit` + 1 bytes, so a file that grew after its size was checked is noticed without
// being read whole.
models::Result<std::string> read_at_most(int fd, size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() <= limit) {
    size_t want = std::min(sizeof buf, limit + 1 - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

models::Result<UniqueFd> open_dir_at(int dir, std::string_view name, bool create, bool* created) {
  if (has_nul(name)) return fail();
  std::string n(name);
  if (created) *created = false;
  if (create) {
    if (::mkdirat(dir, n.c_str(), 0700) == 0) {
      if (created) *created = true;
    } else if (errno != EEXIST) {
      return fail();
    }
  }
  int fd = ::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail();
  return UniqueFd(fd);
}

models::Result<std::vector<std::string>> list_dir(int dir) {
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail();
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ::close(copy);
    return fail();
  }
  // The copy shares its read position with the original handle: start from the top.
  ::rewinddir(stream);
  std::vector<std::string> names;
  bool ok = true;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(stream);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!models::text::is_valid_utf8(name) || names.size() >= kMaxEntriesPerFolder) {
      ok = false;
      break;
    }
    names.emplace_back(name);
  }
  ::closedir(stream);
  if (!ok) return fail();
  return names;
}

models::Result<UniqueFd> open_file_at(int dir, std::string_view name, int flags,
                                      struct stat* status) {
  if (has_nul(name)) return fail();
  std::string n(name);
  int fd = ::openat(dir, n.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail();
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail();
  if (status) *status = st;
  return file;
}

models::Status remove_at(int dir, std::string_view name) {
  if (has_nul(name)) return fail();
  std::string n(name);
  if (::unlinkat(dir, n.c_str(), 0) != 0) return fail();
  if (!flush(dir)) return fail();
  return {};
}

models::Result<Workspace> Workspace::open(const std::filesystem::path& data_dir,
                                          const std::vector<artifacts::ArtifactSummary>& index) {
  if (has_nul(data_dir.native())) return fail();
  int data_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (data_fd < 0) return fail();
  UniqueFd data(data_fd);
  bool created = false;
  UniqueFd workspace = TRY(open_dir_at(data.get(), kWorkspaceName, true, &created));

  std::set<std::pair<std::string_view, std::string_view>> recorded;
  for (const auto& s : index) recorded.emplace(s.helper_id, s.id);

  size_t counted = 0;
  for (const std::string& folder : TRY(list_dir(workspace.get()))) {
    if (!artifacts::canonical_id(folder)) return fail();
    UniqueFd helper = TRY(open_dir_at(workspace.get(), folder, false));
    std::vector<std::string> names = TRY(list_dir(helper.get()));
    // Leftovers of interrupted writes go first, so a recorded file is never looked at while a
    // second link to it (its temporary name) still exists.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n.ends_with(".tmp"); });
    for (const std::string& name : names) {
      if (++counted > kMaxFilesAtOpen) return fail();
      size_t dot = name.rfind('.');
      if (dot == std::string::npos) return fail();
      std::string_view stem = std::string_view(name).substr(0, dot);
      std::string_view extension = std::string_view(name).substr(dot + 1);
      if (!artifacts::canonical_id(stem)) return fail();
      struct stat st {};
      UniqueFd file = TRY(open_file_at(helper.get(), name, O_RDONLY, &st));
      if (static_cast<uint64_t>(st.st_size) > artifacts::kMaxContentBytes) return fail();
      if (extension == "tmp" || !recorded.contains({folder, stem}))
        TRY_STATUS(remove_at(helper.get(), name));
    }
  }
  // A new folder's entry is made durable before anything is written into it (see `write`); one
  // that was already there was synced by the start that made it. Until then nothing depends on
  // it, and a start-up in an empty folder syncs that folder once more right after, for the task
  // history's first file.
  Workspace opened(std::move(data), std::move(workspace));
  opened.entry_unsynced_ = created;
  return opened;
}

models::Result<UniqueFd> Workspace::helper_folder(const artifacts::ArtifactSummary& summary,
                                                  bool create) const {
  // Both become file names: only canonical identifiers can never name anything outside.
  if (!artifacts::canonical_id(summary.helper_id) || !artifacts::canonical_id(summary.id))
    return fail();
  UniqueFd again = TRY(open_dir_at(data_.get(), kWorkspaceName, false));
  struct stat held {
  }, now{};
  if (::fstat(workspace_.get(), &held) != 0 || ::fstat(again.get(), &now) != 0) return fail();
  if (!same_file(held, now)) return fail();
  UniqueFd helper = TRY(open_dir_at(workspace_.get(), summary.helper_id, create));
  if (create && !flush(workspace_.get())) return fail();
  return helper;
}

models::Status Workspace::write(const artifacts::ArtifactSummary& summary,
                                std::string_view content) {
  if (entry_unsynced_) {
    if (!flush(data_.get())) return fail();
    entry_unsynced_ = false;
  }
  UniqueFd folder = TRY(helper_folder(summary, true));
  const std::string temporary = summary.id + ".tmp";
  // Linked in place rather than renamed, so that an existing file is never replaced.
  auto stored = store::write_atomic_at(folder.get(), summary.id + ".blob", content,
                                       {.temporary_name = temporary, .keep_existing = true});
  if (stored) return {};
  // Stored, but its temporary name could not be removed (or the folder not synced): one more
  // try; the next opening removes whatever is left when this one fails too.
  if (stored.error().renamed) (void)remove_at(folder.get(), temporary);
  return fail();
}

models::Result<std::string> Workspace::read(const artifacts::ArtifactSummary& summary) const {
  UniqueFd folder = TRY(helper_folder(summary, false));
  struct stat st {};
  UniqueFd file = TRY(open_file_at(folder.get(), summary.id + ".blob", O_RDONLY, &st));
  if (st.st_nlink != 1 || static_cast<uint64_t>(st.st_size) != summary.byte_length) return fail();
  std::string text = TRY(read_at_most(file.get(), artifacts::kMaxContentBytes));
  if (text.size() != summary.byte_length || !models::text::is_valid_utf8(text)) return fail();
  TRY_STATUS(artifacts::validate_content(text));
  return text;
}

models::Status Workspace::remove(const artifacts::ArtifactSummary& summary) {
  UniqueFd folder = TRY(helper_folder(summary, false));
  return remove_at(folder.get(), summary.id + ".blob");
}

}  // namespace artifact_files::disk
