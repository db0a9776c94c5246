#include "store/settings_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/file_store.hpp"

namespace store {

namespace {

// The system would read such a path only up to its first NUL, which names another file.
bool has_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// Whether the entry at `path` itself is a file or a link: what a user may have left there.
bool holds_file_or_link(const std::filesystem::path& path) {
  struct stat st {};
  return !has_nul(path) && ::lstat(path.c_str(), &st) == 0 &&
         (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

}  // namespace

FileLook look_at(const std::filesystem::path& path, uint64_t limit, bool follow_links) {
  if (has_nul(path)) return {};
  // The entry itself, judged by the descriptor that is read: a symbolic link is never followed,
  // not even one swapped in for the file a moment ago, and reads as nothing. Too large is known
  // from the descriptor before a byte is read; the bounded read still stops a file that grows.
  // Through links, everything that is there but gives no bytes (a loop, a dangling link, a
  // folder) is damage instead.
  auto bytes = follow_links ? read_linked_bounded(path, limit) : read_own_bounded(path, limit);
  if (!bytes) {
    if (bytes.error().kind == ReadError::Kind::not_regular) return {};
    return {std::nullopt, true};
  }
  // Not there: nothing to lose.
  if (!*bytes) return {};
  return {std::move(**bytes), false};
}

std::optional<std::string> layout_text(const models::json::Value& value, Layout layout) {
  try {
    if (layout == Layout::indented)
      return value.dump(2, ' ', false, models::json::Value::error_handler_t::replace);
    return models::json::dump(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool write_settings_bytes(const std::filesystem::path& path, std::string_view bytes,
                          bool create_folders) {
  if (has_nul(path)) return false;
  const std::filesystem::path dir = path.parent_path();
  if (dir.empty() || path.filename().empty()) return false;
  if (create_folders && ensure_dir(dir) != 0) return false;
  auto written = write_atomic(path, bytes);
  // Once the rename happened the file holds the new content; only the folder sync failed.
  return written || written.error().renamed;
}

bool set_aside(const std::filesystem::path& path) {
  // Gone since, or a folder that a save cannot replace either: nothing to keep.
  if (!holds_file_or_link(path)) return true;
  // Not moved and not merely gone since: kept rather than written over.
  return move_aside(path) || !holds_file_or_link(path);
}

bool copy_set_aside(const std::filesystem::path& path, uint64_t limit) {
  return copy_aside(path, limit).has_value();
}

bool remove_settings_file(const std::filesystem::path& path) {
  if (has_nul(path)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool remove_set_aside_copies(const std::filesystem::path& path) {
  return remove_set_aside(path) == 0;
}

}  // namespace store
