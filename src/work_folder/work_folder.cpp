/*
 * Holds the agent folder setting behind a mutex, derives helper folder names, and checks relative
 * paths before anything opens them. resolve_place judges a path by its text and by what stands on
 * disk, giving a Place; open_parent walks that Place again, handle by handle, because the disk may
 * have changed in between. Both walks go down through open_child_dir, which never follows a link
 * at the name it opens.
 */
#include "work_folder/work_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "models/text.hpp"
#include "office/utf8.hpp"

namespace work_folder {

namespace {

using models::AppError;
using store::UniqueFd;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::unexpected<AppError> forbidden(std::string_view message) {
  return std::unexpected(AppError::forbidden(message));
}

bool has_nul(std::string_view s) {
  return s.find('\0') != std::string_view::npos;
}

bool is_separator_or_control(char32_t c) {
  return c == '/' || c == ':' || c == '\\' || models::text::is_control(c);
}

// A segment's own rules: readable UTF-8, short, no control character.
models::Status check_segment(std::string_view segment) {
  if (!models::text::is_valid_utf8(segment)) return forbidden("Use a readable file name.");
  bool control = false;
  for (size_t i = 0; i < segment.size() && !control;)
    control = models::text::is_control(models::text::next_char(segment, i));
  // The limit counts bytes, so 120 ASCII letters fit but only 60 two-byte ones.
  if (segment.size() > kMaxSegmentBytes || control)
    return forbidden("Use a shorter, readable file name.");
  return {};
}

}  // namespace

std::string lossy(std::string_view bytes) {
  return office::lossy_utf8(bytes);
}

models::Status WorkFolder::configure(std::string_view path) {
  if (path.empty()) {
    std::lock_guard lock(mu_);
    root_.reset();
    return {};
  }
  if (path.size() > kMaxRootBytes || path.front() != '/' || has_nul(path))
    return std::unexpected(AppError::bad_request("Choose an absolute agent folder."));
  const std::string text(path);
  struct stat st {};
  if (::lstat(text.c_str(), &st) != 0)
    return std::unexpected(AppError::bad_request("The agent folder does not exist."));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(AppError::bad_request("The agent folder must be a real folder."));
  // The disk was examined without the lock, so root() is not held up by a slow folder; only the
  // assignment needs it.
  std::lock_guard lock(mu_);
  root_ = std::filesystem::path(text);
  return {};
}

std::optional<std::filesystem::path> WorkFolder::root() const {
  std::lock_guard lock(mu_);
  return root_;
}

std::optional<std::filesystem::path> WorkFolder::helper_dir(std::string_view helper_name) const {
  auto base = root();
  if (!base) return std::nullopt;
  return *base / helper_folder_name(helper_name);
}

// Cleans in a fixed order: replace, strip dots, trim, cut. "../a/b " becomes "..-a-b ", then
// "-a-b"; because the slashes are already gone, the result is a single segment.
std::string helper_folder_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const char32_t c = models::text::next_char(name, i);
    models::text::append_utf8(out, is_separator_or_control(c) ? U'-' : c);
  }
  std::string_view rest = out;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '.' || rest.back() == ' ')) rest.remove_suffix(1);
  rest = models::text::trim(rest);
  std::string cut(models::text::first_chars(rest, kMaxFolderNameChars));
  // White space trimmed after the dots can leave "." or "..": names of no folder of their own,
  // the second one of the folder above the agent folder.
  if (cut.empty() || cut == "." || cut == "..") return "Helper";
  return cut;
}

models::Status check_root(const std::filesystem::path& root) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0)
    return std::unexpected(AppError::unavailable("The agent folder is no longer available."));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(AppError::unavailable("The agent folder is no longer a real folder."));
  return {};
}

models::Result<std::filesystem::path> agent_folder_of(const std::filesystem::path& helper) {
  // "/" is its own parent, and "name" or "/agent/" lack a parent or a file name; none of them can
  // be a folder inside an agent folder.
  if (!helper.has_filename() || !helper.has_parent_path() || helper.parent_path() == helper)
    return forbidden(kAgentFolderUnavailable);
  return helper.parent_path();
}

models::Status ensure_helper_dir(const std::filesystem::path& helper) {
  const std::filesystem::path root = TRY(agent_folder_of(helper));
  TRY_STATUS(check_root(root));
  auto root_fd = open_base(root);
  if (!root_fd)
    return std::unexpected(AppError::unavailable("The agent folder is no longer available."));
  const std::string name = helper.filename().string();
  struct stat st {};
  // The name is looked up in the opened root, so check and creation concern the same folder even
  // if the root's path is replaced meanwhile.
  if (::fstatat(root_fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return forbidden("The helper folder is not a real folder.");
  }
  // mkdirat fails on an entry that appeared after the check, a link included, so such an entry is
  // refused rather than used.
  if (::mkdirat(root_fd->get(), name.c_str(), 0777) != 0)
    return std::unexpected(AppError::unavailable("Could not create the helper folder."));
  return {};
}

std::filesystem::path Place::path() const {
  std::string out = base.string();
  for (const std::string& s : segments) {
    // A base of "/" gives "/a", not "//a".
    if (out.empty() || out.back() != '/') out += '/';
    out += s;
  }
  return out;
}

std::string_view Place::name() const {
  return segments.empty() ? std::string_view{} : std::string_view(segments.back());
}

std::optional<UniqueFd> open_base(const std::filesystem::path& base, int* error) {
  const int fd = ::open(base.c_str(), kDirFlags);
  if (fd < 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return UniqueFd(fd);
}

std::expected<UniqueFd, WalkFault> open_child_dir(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), kDirFlags);
  if (fd >= 0) return UniqueFd(fd);
  // Saved now because fstatat may overwrite errno.
  const int error = errno;
  // The entry is judged by itself: what stands there now, never what a link points to.
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(errno == ENOENT || errno == ENOTDIR ? WalkFault::missing
                                                               : WalkFault::failed);
  if (S_ISLNK(st.st_mode)) return std::unexpected(WalkFault::link);
  if (!S_ISDIR(st.st_mode)) return std::unexpected(WalkFault::not_folder);
  // A real folder stands here although the open failed. ENOENT then means it appeared after the
  // open, which still counts as missing.
  return std::unexpected(error == ENOENT ? WalkFault::missing : WalkFault::failed);
}

std::expected<UniqueFd, WalkFault> open_parent(const Place& place) {
  int error = 0;
  auto base = open_base(place.base, &error);
  if (!base) {
    if (error == ELOOP) return std::unexpected(WalkFault::link);
    if (error == ENOTDIR) return std::unexpected(WalkFault::not_folder);
    return std::unexpected(error == ENOENT ? WalkFault::missing : WalkFault::failed);
  }
  UniqueFd dir = std::move(*base);
  // Stops before the last segment: for a/b/c it opens a, then b, and leaves c to the caller. With
  // one segment or none the base comes back.
  for (size_t i = 0; i + 1 < place.segments.size(); ++i) {
    auto next = open_child_dir(dir.get(), place.segments[i]);
    if (!next) return std::unexpected(next.error());
    dir = std::move(*next);
  }
  return dir;
}

models::Result<Place> resolve_place(const std::filesystem::path& base, std::string_view relative) {
  if (has_nul(relative) || relative.size() > kMaxPathBytes)
    return forbidden("Use a short path inside your helper folder.");
  Place place{base, {}};
  // "." means the base itself, as does an empty path, which passes through the loop without adding
  // a segment.
  if (relative == ".") return place;
  const auto outside = [] {
    return forbidden("Paths must stay inside the agent folder (no absolute paths or ..).");
  };
  if (relative.starts_with('/')) return outside();
  // The folder reached so far, while every segment before named a real folder; once one did not,
  // nothing below it can exist and the rest is not looked at.
  std::optional<UniqueFd> dir = open_base(base);
  bool first = true;
  size_t start = 0;
  // Splits at slashes and skips empty pieces: "a//b/" yields a, "", b, "" and so the segments a
  // and b. The last piece sets start past the size, which ends the loop.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view segment = relative.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    const bool was_first = first;
    first = false;
    if (segment == ".") {
      if (was_first) return outside();
      continue;
    }
    if (segment == "..") return outside();
    TRY_STATUS(check_segment(segment));
    // Tested before adding, so eight segments pass and the ninth is refused; "." and empty pieces
    // do not count.
    if (place.segments.size() == kMaxDepth) return forbidden("That path is nested too deeply.");
    place.segments.emplace_back(segment);
    // Names below a missing folder still had to pass the checks above, so a path about to be
    // created obeys the same rules.
    if (!dir) continue;
    struct stat st {};
    if (::fstatat(dir->get(), place.segments.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      dir.reset();
      continue;
    }
    if (S_ISLNK(st.st_mode)) return forbidden(kLinksRefused);
    // A file may be the last segment. With more behind it, as in "a.txt/b", the path is accepted
    // here and open_parent then reports not_folder.
    if (!S_ISDIR(st.st_mode)) {
      dir.reset();
      continue;
    }
    auto next = open_child_dir(dir->get(), place.segments.back());
    // Catches a link put in place between fstatat and the open.
    if (!next && next.error() == WalkFault::link) return forbidden(kLinksRefused);
    if (next)
      dir = std::move(*next);
    else
      dir.reset();
  }
  return place;
}

models::Result<std::filesystem::path> resolve(const std::filesystem::path& base,
                                              std::string_view relative) {
  return TRY(resolve_place(base, relative)).path();
}

}  // namespace work_folder
