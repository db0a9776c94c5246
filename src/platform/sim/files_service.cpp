// The simulated file system: what the scene lists, and the folders on the way to it.

#include "platform/sim/services.hpp"

namespace platform::sim {

namespace {

// `path` names a folder on the way to `entry`.
bool holds(std::string_view path, std::string_view entry) {
  if (path == "/") return entry.starts_with('/') && entry.size() > 1;
  return entry.size() > path.size() && entry.starts_with(path) && entry[path.size()] == '/';
}

}  // namespace

FileKind SimFiles::kind(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return FileKind::missing;
  std::lock_guard lock(core_->mu);
  bool folder = false;
  for (const SceneFile& f : core_->scene.files) {
    if (f.path == path) return f.kind;
    folder = folder || holds(path, f.path);
  }
  for (const SimApp& a : core_->apps) {
    if (!a.path) continue;
    if (*a.path == path) return FileKind::file;
    folder = folder || holds(path, *a.path);
  }
  return folder ? FileKind::folder : FileKind::missing;
}

}  // namespace platform::sim
