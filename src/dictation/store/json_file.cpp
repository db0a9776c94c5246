#include "dictation/store/json_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "models/text.hpp"
#include "store/file_store.hpp"

namespace dictation::store {

namespace {

// The system would read such a path only up to its first NUL, which names another file.
bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

FileBytes read_file(const std::filesystem::path& path, uint64_t limit) {
  if (has_nul(path)) return {};
  struct stat st {};
  // The entry itself: a symbolic link is not followed and so reads as nothing.
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {};
  // Too large is known before a byte is read; the bounded read still stops a file that grows.
  if (static_cast<uint64_t>(st.st_size) > limit) return {std::nullopt, true};
  auto bytes = ::store::read_bounded(path, limit);
  if (!bytes) return {std::nullopt, true};
  // Gone since the look: nothing was there to lose.
  if (!*bytes) return {};
  return {std::move(**bytes), false};
}

models::json::Read<models::json::Value> parse_document(std::string_view bytes) {
  return models::json::parse(bytes);
}

models::AppError save_error(std::string_view what) {
  return models::AppError::storage("Could not save " + std::string(what) + ".");
}

models::Status write_bytes(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view what) {
  if (has_nul(path)) return std::unexpected(save_error(what));
  const std::filesystem::path dir = path.parent_path();
  if (dir.empty() || path.filename().empty()) return std::unexpected(save_error(what));
  if (::store::ensure_dir(dir) != 0) return std::unexpected(save_error(what));
  auto written = ::store::write_atomic(path, bytes);
  // Once the rename happened the file holds the new content; only the folder sync failed.
  if (!written && !written.error().renamed) return std::unexpected(save_error(what));
  return {};
}

std::optional<std::string> clean_line(std::string_view text, size_t max) {
  const std::string_view trimmed = models::text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (models::text::char_count(trimmed) > max) return std::nullopt;
  for (size_t i = 0; i < trimmed.size();)
    if (models::text::is_control(models::text::next_char(trimmed, i))) return std::nullopt;
  return std::string(trimmed);
}

bool JsonFile::set_aside() {
  if (!damaged_) return true;
  if (!::store::move_aside(path_)) {
    // Still there (and not merely gone since): keep it rather than write over it.
    struct stat st {};
    if (!has_nul(path_) && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return false;
  }
  damaged_ = false;
  return true;
}

models::Status JsonFile::remove(std::string_view message) {
  const auto failed = [&] { return std::unexpected(models::AppError::storage(message)); };
  if (has_nul(path_)) return failed();
  if (!set_aside()) return failed();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return failed();
  return {};
}

}  // namespace dictation::store
