#pragma once
// What a path names on the file system: nothing reachable, a file, or a folder (an app bundle
// and a document package are folders). The simulated Mac has a file system of its own, so the
// question goes through the platform like every other desktop service.

#include <string_view>

namespace platform {

enum class FileKind { missing, file, folder };

class Files {
 public:
  virtual ~Files() = default;
  // The kind of the entry at `path`, following links as a status query does; missing when the
  // path cannot be asked about (it holds a NUL byte, say).
  virtual FileKind kind(std::string_view path) = 0;
};

// Files of a platform that offers none: every path is missing.
Files& no_files();

}  // namespace platform
