#pragma once
// The user's agent folder, in which every helper keeps a folder of its own named after it. For
// now the least of it: the setting as a shared, locked optional path (empty until the user
// chooses a folder) and the helper folder derived from a helper's name. Choosing the folder, the
// path checks and the folder tools join here.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace work_folder {

inline constexpr size_t kHelperFolderChars = 80;

// A helper's folder name: "/", ":", "\" and control characters become "-", leading dots and
// trailing dots and blanks go, white space is trimmed, at most 80 characters; "Helper" when
// nothing is left.
std::string helper_folder_name(std::string_view name);

class WorkFolder {
 public:
  WorkFolder() = default;
  explicit WorkFolder(std::optional<std::filesystem::path> root) : root_(std::move(root)) {}

  // A copy of the agent folder, or none while it is not set.
  std::optional<std::filesystem::path> root() const;
  // The agent folder joined with the helper's folder name; none while no agent folder is set.
  // It does not touch the disk.
  std::optional<std::filesystem::path> helper_dir(std::string_view helper_name) const;

 private:
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> root_;
};

}  // namespace work_folder
