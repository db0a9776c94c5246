#pragma once
// The generated-file workspace on disk: `workspace/<helperId>/<id>.blob` under the data folder.
//
// The index in the task history is the truth and the tree follows it: opening removes leftovers
// of interrupted writes and files the index does not name. Everything goes through folder handles
// the workspace opened itself, never through a symbolic link; the workspace folder's identity
// (device and inode) is checked before every use; every change is synced before it counts; and
// an existing file is never replaced. No lock: the task-history store calls it under its own.
// Every failure is `artifacts::file_error()`, except content that fails
// `artifacts::validate_content` on reading (its own 400).

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/app_error.hpp"
#include "store/unique_fd.hpp"

namespace artifacts {
struct ArtifactSummary;
}

namespace artifact_files::disk {

inline constexpr size_t kMaxEntriesPerFolder = 256;
inline constexpr size_t kMaxFilesAtOpen = 512;

using store::UniqueFd;

// The subfolder `name` of `dir`, made 0700 first when `create` (an existing entry is fine);
// never a symbolic link, never anything but a folder.
// `created`, when given, says whether the folder was made here.
models::Result<UniqueFd> open_dir_at(int dir, std::string_view name, bool create,
                                     bool* created = nullptr);
// The names in the folder (without "." and ".."), in the folder's order; at most 256, UTF-8.
models::Result<std::vector<std::string>> list_dir(int dir);
// The regular file `name` of `dir`, opened with `flags` plus O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC
// (0600 when created); its status in `status` when given.
models::Result<UniqueFd> open_file_at(int dir, std::string_view name, int flags,
                                      struct stat* status = nullptr);
// Removes the name and syncs the folder.
models::Status remove_at(int dir, std::string_view name);

class Workspace {
 public:
  // Opens (making it when missing) `workspace` in the data folder and brings it in line with the
  // index (the task history's summaries, in index order).
  static models::Result<Workspace> open(const std::filesystem::path& data_dir,
                                        const std::vector<artifacts::ArtifactSummary>& index);

  // The stored text: exactly `byteLength` bytes of UTF-8 that pass the content check.
  models::Result<std::string> read(const artifacts::ArtifactSummary& summary) const;
  // Stores the text as the summary's file, synced; fails when the file (or its temporary
  // name) already exists. The caller has checked summary, content and length.
  models::Status write(const artifacts::ArtifactSummary& summary, std::string_view content);
  // Removes the summary's file; fails when it is not there.
  models::Status remove(const artifacts::ArtifactSummary& summary);

  // The summary's helper folder, made when `create`.
  models::Result<UniqueFd> helper_folder(const artifacts::ArtifactSummary& summary,
                                         bool create) const;

  Workspace(Workspace&&) noexcept = default;
  Workspace& operator=(Workspace&&) noexcept = default;

 private:
  Workspace(UniqueFd data, UniqueFd workspace)
      : data_(std::move(data)), workspace_(std::move(workspace)) {}
  UniqueFd data_;
  UniqueFd workspace_;
  // The workspace folder was made by this opening and its entry in the data folder not yet
  // synced; the first write syncs it.
  bool entry_unsynced_ = false;
};

}  // namespace artifact_files::disk
