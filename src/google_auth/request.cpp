/*
 * Reads the request line from a descriptor and turns it into a `CliRequest`. The two steps fail
 * differently: an unreadable line gives plain text, a line that is no valid request gives an
 * `AuthError`.
 */
#include "google_auth/request.hpp"

#include <unistd.h>

#include <cerrno>

#include "models/text.hpp"

namespace google_auth {

std::expected<std::string, std::string> read_request_line(int fd) {
  std::string line;
  char buffer[8192];
  while (line.size() < kMaxRequestLine) {
    // Caps each read so the line cannot pass the limit: with 65,000 bytes held, at most 536 more
    // are read.
    const size_t room = std::min(sizeof buffer, kMaxRequestLine - line.size());
    const ssize_t n = ::read(fd, buffer, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(kUnreadable));
    }
    if (n == 0) break;
    const std::string_view got(buffer, static_cast<size_t>(n));
    const size_t feed = got.find('\n');
    if (feed != std::string_view::npos) {
      line.append(got.substr(0, feed + 1));
      break;
    }
    line.append(got);
  }
  // Checked on the whole line, because one character may be split between two reads.
  if (!models::text::is_valid_utf8(line)) return std::unexpected(std::string(kUnreadable));
  return line;
}

AuthResult<CliRequest> parse_request(std::string_view line) {
  constexpr AuthError kRefused{ErrorCode::invalid_request, "request"};
  auto value = models::json::parse(line);
  // The 6 below must match the number of members in `fields`.
  if (!value) return std::unexpected(kRefused);
  // The array form holds every member, the missing ones as null: a shorter array is no request.
  if (value->is_array() && value->size() != 6) return std::unexpected(kRefused);
  auto request = models::json::read_record<CliRequest>(*value, {});
  if (!request) return std::unexpected(kRefused);
  return std::move(*request);
}

}  // namespace google_auth
