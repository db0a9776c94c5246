#include "main/emit.hpp"

#include <stdio_ext.h>

namespace main_entry {

std::mutex& stdout_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<void, std::string> write_line(std::FILE* out, const models::json::Sorted& object) {
  std::string line = models::json::dump(object);
  line += '\n';
  // A broken pipe is an error return here, never a kill: SIGPIPE is ignored at process entry.
  bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  ok = (std::fflush(out) == 0) && ok;
  if (!ok) {
    // What is left of a line that failed part-way is dropped, never sent later.
    __fpurge(out);
    return std::unexpected(std::string(kParentClosed));
  }
  return {};
}

std::expected<void, std::string> emit(const models::json::Sorted& object) {
  std::lock_guard lock(stdout_mutex());
  return write_line(stdout, object);
}

}  // namespace main_entry
