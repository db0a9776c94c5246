#pragma once
// The user's agent folder: the one setting that names it, the rule that turns a helper's name
// into the name of its folder inside it, and the path discipline of every operation on it.
//
// No symbolic link is ever followed and no path leaves its base folder. The checks here are made
// on names (no absolute path, no "..", short readable segments, at most eight levels), and the
// operations then reach what a path names through folder handles: the base folder is opened
// without following a link, every folder on the way is opened relative to the one before it
// (openat with O_NOFOLLOW), and the final open, mkdir or rename is made relative to its parent's
// handle. A link swapped in after the checks is therefore refused too, never followed.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "store/unique_fd.hpp"

namespace work_folder {

inline constexpr size_t kMaxRootBytes = 1024;
inline constexpr size_t kMaxPathBytes = 512;
inline constexpr size_t kMaxSegmentBytes = 120;
inline constexpr size_t kMaxDepth = 8;
inline constexpr size_t kMaxFolderNameChars = 80;

inline constexpr std::string_view kLinksRefused = "Links are not followed in the agent folder.";
inline constexpr std::string_view kAgentFolderUnavailable = "The agent folder is unavailable.";

// The agent-folder setting: one optional absolute path, in memory only.
class WorkFolder {
 public:
  // Sets the agent folder, or clears it when `path` is empty; 400 with the previous setting kept
  // when the path is not absolute (at most 1,024 bytes, no NUL), is missing, or is anything but a
  // real folder (a link to one included).
  models::Status configure(std::string_view path);
  std::optional<std::filesystem::path> root() const;
  // The agent folder joined with the folder name of the helper; none while no folder is set.
  std::optional<std::filesystem::path> helper_dir(std::string_view helper_name) const;

 private:
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> root_;
};

// The folder name of a helper: separators and control characters become "-", leading dots and
// trailing dots and spaces go, white space is trimmed, at most 80 characters; "Helper" when
// nothing is left, and also for "." and "..", which would name no folder of its own.
std::string helper_folder_name(std::string_view name);

// The agent folder is still there and a real folder; else 503.
models::Status check_root(const std::filesystem::path& root);

// The helper folder exists as a real folder, made (one level, 0777 before the umask) when missing.
models::Status ensure_helper_dir(const std::filesystem::path& helper);

// The parent of a helper folder (the agent folder), or 403 "The agent folder is unavailable.".
models::Result<std::filesystem::path> agent_folder_of(const std::filesystem::path& helper);

// A path below a base folder: the base and the accepted segments.
struct Place {
  std::filesystem::path base;
  std::vector<std::string> segments;
  // The base followed by the segments, joined with "/".
  std::filesystem::path path() const;
  // The last segment; empty for the base itself.
  std::string_view name() const;
};

// The path rules of a relative path under `base` (see resolve); the accepted segments.
models::Result<Place> resolve_place(const std::filesystem::path& base, std::string_view relative);
// The full path of a relative path under `base`: refused (403) with a NUL byte or over 512
// bytes, when absolute, beginning with "./" or holding "..", with a segment that is not UTF-8,
// over 120 bytes or holding a control character, nested more than eight levels, or when a
// symbolic link stands anywhere along it.
models::Result<std::filesystem::path> resolve(const std::filesystem::path& base,
                                              std::string_view relative);

// How a walk to a folder along a place ended when it did not reach it.
enum class WalkFault { missing, link, not_folder, failed };

// The base folder, opened without following a link at its last component.
std::optional<store::UniqueFd> open_base(const std::filesystem::path& base, int* error = nullptr);
// The folder `name` of the open folder `dir`, never through a link.
std::expected<store::UniqueFd, WalkFault> open_child_dir(int dir, const std::string& name);
// The folder that holds the place's last segment (the base itself for a single segment), walked
// from the base one folder at a time.
std::expected<store::UniqueFd, WalkFault> open_parent(const Place& place);

// Each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace work_folder
