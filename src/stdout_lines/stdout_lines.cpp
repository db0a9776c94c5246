#include "stdout_lines/stdout_lines.hpp"

#include <stdio_ext.h>

#include <string>

namespace stdout_lines {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

bool write_line(std::FILE* out, const models::json::Sorted& object) {
  std::string line = models::json::dump(object);
  line += '\n';
  // A broken pipe is an error return here, never a kill: SIGPIPE is ignored at process entry.
  bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  ok = (std::fflush(out) == 0) && ok;
  if (!ok) __fpurge(out);
  return ok;
}

bool emit(const models::json::Sorted& object) {
  std::lock_guard guard(lock());
  return write_line(stdout, object);
}

}  // namespace stdout_lines
