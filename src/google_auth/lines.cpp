/*
 * Builds the authorization and result lines as JSON objects and, separately, writes a line through
 * stdout_lines, turning its bare failure into the kParentClosed text that callers of a LineWriter
 * expect.
 */
#include "google_auth/lines.hpp"

#include "stdout_lines/stdout_lines.hpp"

namespace google_auth {

std::expected<void, std::string> emit(const models::json::Sorted& line) {
  if (!stdout_lines::emit(line)) return std::unexpected(std::string(kParentClosed));
  return {};
}

models::json::Sorted authorize_line(std::string_view url) {
  models::json::Sorted line = models::json::Sorted::object();
  line["type"] = "authorize";
  line["url"] = std::string(url);
  return line;
}

models::json::Sorted revoked_line(bool already_revoked) {
  models::json::Sorted line = models::json::Sorted::object();
  line["alreadyRevoked"] = already_revoked;
  line["ok"] = true;
  line["type"] = "result";
  return line;
}

}  // namespace google_auth
