#include "dictation/session/spool.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "dictation/session/messages.hpp"
#include "dictation/store/json_file.hpp"
#include "models/ids.hpp"
#include "store/file_store.hpp"
#include "store/stale_temporaries.hpp"
#include "store/unique_fd.hpp"
#include "store/write_all.hpp"

namespace dictation::session {

namespace {

// Deeper trees than this are not the spool's own; their rest is left where it is.
constexpr int kMaxRemoveDepth = 8;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_part_name(std::string_view name) {
  if (name.size() < 6 || name[4] != '.') return false;
  if (!std::all_of(name.begin(), name.begin() + 4, is_digit)) return false;
  const std::string_view ext = name.substr(5);
  return ext == "webm" || ext == "wav" || ext == "mp4";
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The names in an open folder ("." and ".." left out), at most `max` of them; the folder
// descriptor stays the caller's.
std::vector<std::string> list_names(int folder, size_t max) {
  std::vector<std::string> names;
  const int own = ::dup(folder);
  if (own < 0) return names;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return names;
  }
  while (names.size() < max) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void remove_at(int parent, const std::string& name, int depth) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  if (depth >= kMaxRemoveDepth) return;
  {
    // O_NOFOLLOW: a link swapped in since the look is not opened, and the removal of the
    // folder below then fails, leaving the link's target alone.
    ::store::UniqueFd folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return;
    // The names are taken first, so that removing entries does not disturb the listing.
    for (const auto& child : list_names(folder.get(), SIZE_MAX))
      remove_at(folder.get(), child, depth + 1);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool valid_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return models::parses_as_uuid(text);
}

std::string part_name(uint32_t index, std::string_view mime_type) {
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "%04u", static_cast<unsigned>(index));
  const std::string_view ext = mime_type == "audio/wav"   ? "wav"
                               : mime_type == "audio/mp4" ? "mp4"
                                                          : "webm";
  return std::string(digits.data()) + "." + std::string(ext);
}

std::vector<PartFile> part_files(const std::filesystem::path& folder) {
  std::vector<PartFile> parts;
  if (has_nul(folder.native())) return parts;
  ::store::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return parts;
  for (const auto& name : list_names(dir.get(), SIZE_MAX)) {
    if (!is_part_name(name)) continue;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    parts.push_back({folder / name, static_cast<uint64_t>(st.st_size)});
  }
  std::sort(parts.begin(), parts.end(),
            [](const PartFile& a, const PartFile& b) { return a.path < b.path; });
  if (parts.size() > kMaxPartFiles) parts.resize(kMaxPartFiles);
  return parts;
}

std::optional<Meta> read_meta(const std::filesystem::path& folder) {
  if (has_nul(folder.native())) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return dictation::store::read_json<Meta>(folder / kMetaFileName, kMetaReadLimit);
}

models::Result<std::optional<std::string>> read_part(const std::filesystem::path& path) {
  if (has_nul(path.native())) return std::unexpected(not_found());
  // The opened descriptor is what is judged, never a link: its size is known before a byte is
  // read, and a file that grew since is still never held whole.
  auto bytes = ::store::read_own_bounded(path, kMaxPartBytes);
  if (!bytes) {
    if (bytes.error().kind == ::store::ReadError::Kind::too_large)
      return std::optional<std::string>{};
    return std::unexpected(not_found());
  }
  if (!*bytes) return std::unexpected(not_found());
  return std::optional<std::string>(std::move(**bytes));
}

std::vector<std::string> entry_names(const std::filesystem::path& folder, size_t max) {
  if (has_nul(folder.native())) return {};
  ::store::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return {};
  return list_names(dir.get(), max);
}

void remove_entry(const std::filesystem::path& root, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || has_nul(name) ||
      name.find('/') != std::string_view::npos || has_nul(root.native()))
    return;
  ::store::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return;
  const std::string entry(name);
  const std::string leaving = std::string(kRemovingPrefix) + entry;
  // Out of the listing in one step first: a folder emptied part by part could be cut short by a
  // kill and then offered again, holding its `meta.json` and only some of its parts.
  if (::renameat(dir.get(), entry.c_str(), dir.get(), leaving.c_str()) != 0) {
    if (errno == ENOENT) return;
    if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR && errno != EISDIR) return;
    // An earlier removal of the same name did not get to its end; it goes first.
    remove_at(dir.get(), leaving, 0);
    if (::renameat(dir.get(), entry.c_str(), dir.get(), leaving.c_str()) != 0) return;
  }
  // The rename is on the device before the first part goes, so not even a power cut can bring
  // back the folder without some of its parts.
  (void)::store::sync_fd(dir.get());
  remove_at(dir.get(), leaving, 0);
}

void tidy_spool(const std::filesystem::path& root) {
  if (has_nul(root.native())) return;
  ::store::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return;
  for (const auto& name : list_names(dir.get(), SIZE_MAX)) {
    const std::string_view view = name;
    if (view.starts_with(kRemovingPrefix) && valid_id(view.substr(kRemovingPrefix.size()))) {
      remove_at(dir.get(), name, 0);
      continue;
    }
    if (!valid_id(name)) continue;
    // The session's own folder, never a link's target.
    ::store::UniqueFd folder(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid()) ::store::remove_stale_temporaries(folder.get());
  }
}

}  // namespace dictation::session
