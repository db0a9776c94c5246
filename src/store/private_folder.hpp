#pragma once
// A folder of its own in the system's temporary folder, for a tool that writes or reads a file the
// runtime hands it; the folder goes, with whatever is in it, when the handle is dropped.

#include <filesystem>
#include <optional>
#include <string_view>

namespace store {

class PrivateFolder {
 public:
  // "<temp>/<prefix>XXXXXX", made by mkdtemp: mode 0700 under a random name nobody can claim
  // first. None when the temporary folder cannot be found or the folder cannot be made.
  static std::optional<PrivateFolder> create(std::string_view prefix);
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace store
