/*
 * Ties a temporary folder to one handle at a time: a non-empty path marks the handle that must
 * delete it.
 */
#include "store/private_folder.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace store {

std::optional<PrivateFolder> PrivateFolder::create(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // Fills in the X's in place, so `pattern` then holds the real name.
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return PrivateFolder(pattern);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  // A moved-from path need not be empty, and this destructor would then delete the new owner's
  // folder.
  other.path_.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace store
