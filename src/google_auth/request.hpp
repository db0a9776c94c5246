#pragma once
// The one request line the desktop app writes to the sign-in mode, and how it is read: at most
// 64 KiB up to the first line feed, as one JSON object of six known members (or the same six as
// an array, in their order).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "google_auth/auth_error.hpp"
#include "models/codec.hpp"

namespace google_auth {

inline constexpr size_t kMaxRequestLine = 65'536;
inline constexpr std::string_view kUnreadable = "Unreadable sign-in request.";

struct CliRequest {
  std::string operation;                 // "sign-in" or "revoke"
  std::optional<std::string> client_id;  // missing counts as empty
  std::optional<std::string> client_secret;
  std::optional<uint64_t> timeout_seconds;  // 300 when missing
  std::optional<std::string> token;         // the token to revoke
  std::optional<std::string> test_origin;   // loopback endpoints in place of Google's
};

constexpr auto fields(models::json::Of<CliRequest>) {
  namespace json = models::json;
  using R = CliRequest;
  std::tuple members{
      json::required("operation", &R::operation),
      json::optional("clientId", &R::client_id),
      json::optional("clientSecret", &R::client_secret),
      json::optional("timeoutSeconds", &R::timeout_seconds),
      json::optional("token", &R::token),
      json::optional("testOrigin", &R::test_origin),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("CliRequest");
}

// Reads the request line from `fd`: up to and including the first line feed, to the end of the
// input, or 64 KiB, whichever comes first. Fails with "Unreadable sign-in request." when reading
// fails or the bytes are not UTF-8. What follows the line feed in the same read is dropped; the
// parent watch discards whatever comes after the line anyway.
std::expected<std::string, std::string> read_request_line(int fd);

// The request of a line that reads as text; any refusal is invalid_request, "request".
AuthResult<CliRequest> parse_request(std::string_view line);

}  // namespace google_auth
