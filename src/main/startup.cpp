#include "main/startup.hpp"

#include <unistd.h>

#include <cerrno>

#include "models/text.hpp"

namespace main_entry {

namespace {

constexpr std::string_view kUnreadable = "Could not read runtime startup configuration.";
constexpr std::string_view kNotOneLine =
    "Runtime startup requires one JSON line of at most 32 KiB.";
constexpr std::string_view kInvalid = "Invalid runtime startup configuration.";
constexpr std::string_view kBadDirOrKey =
    "Invalid runtime data directory or API key configuration.";
constexpr size_t kApiKeyLimit = 16 * 1024;

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

bool valid_api_key(std::string_view key) {
  if (key.size() > kApiKeyLimit) return false;
  for (size_t i = 0; i < key.size();)
    if (models::text::is_control(models::text::next_char(key, i))) return false;
  return true;
}

// An absolute path. A NUL byte would silently cut the path short at every system call and put the
// stores in another folder, so it is refused with the other unusable folders.
bool valid_data_dir(std::string_view dir) {
  return !dir.empty() && dir.front() == '/' && dir.find('\0') == std::string_view::npos;
}

}  // namespace

std::mutex& stdin_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<Startup, std::string> parse_startup(std::string_view line) {
  auto value = models::json::parse(line);
  // The parser's own words are dropped: they may quote the line, which holds credentials.
  if (!value) return fail(kInvalid);
  auto startup = models::json::read<Startup>(*value);
  if (!startup) return fail(kInvalid);
  if (!valid_data_dir(startup->dataDir) || !valid_api_key(startup->apiKey))
    return fail(kBadDirOrKey);
  if (startup->hosted)
    if (auto checked = startup->hosted->validate(); !checked) return fail(checked.error().message);
  return std::move(*startup);
}

std::expected<Startup, std::string> read_startup(int fd) {
  // One byte past the limit tells a line that is too long from one that just fits.
  std::string bytes(kStartupLineLimit + 1, '\0');
  size_t filled = 0;
  size_t newline = std::string::npos;
  {
    std::lock_guard lock(stdin_mutex());
    while (filled < bytes.size() && newline == std::string::npos) {
      ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(kUnreadable);
      }
      if (n == 0) break;
      size_t found = bytes.find('\n', filled);
      filled += static_cast<size_t>(n);
      if (found != std::string::npos && found < filled) newline = found;
    }
  }
  // Whatever followed the newline in the same read carries no meaning; the parent watch reads on
  // from there to the end of input.
  if (newline == std::string::npos || newline + 1 > kStartupLineLimit) return fail(kNotOneLine);
  return parse_startup(std::string_view(bytes).substr(0, newline + 1));
}

}  // namespace main_entry
