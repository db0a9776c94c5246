#include "platform/files.hpp"

#include "platform/platform.hpp"

namespace platform {

namespace {

class NoFiles final : public Files {
 public:
  FileKind kind(std::string_view) override { return FileKind::missing; }
};

}  // namespace

Files& no_files() {
  // Holds nothing, so one object serves every platform without files.
  static NoFiles none;
  return none;
}

Files& Platform::files() {
  return no_files();
}

}  // namespace platform
