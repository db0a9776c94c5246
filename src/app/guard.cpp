/*
 * Decides from the method, path and authorization header whether a request may pass, and builds
 * the refusal and the common headers.
 */
#include "app/guard.hpp"

#include "models/json.hpp"

namespace app {

bool require_local_token(const http::Request& request, std::string_view token) {
  if (request.method == "GET" && request.path() == "/health") return true;
  auto header = request.header("authorization");
  if (!header) return false;
  for (unsigned char c : *header)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  constexpr std::string_view kScheme = "Bearer ";
  if (!header->starts_with(kScheme)) return false;
  std::string_view candidate = header->substr(kScheme.size());
  // Equal lengths are needed before the loop, which indexes the candidate by the token's length.
  if (candidate.size() != token.size()) return false;
  // Gathers the differing bits of each byte pair: 'a' against 'b' leaves 3, and later equal bytes
  // cannot clear it.
  unsigned char difference = 0;
  for (size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(candidate[i] ^ token[i]);
  return difference == 0;
}

http::Response unauthorized() {
  models::json::Sorted body = {{"error", std::string(kUnauthorized)}};
  return http::Response::json(401, models::json::dump(body));
}

void local_response_headers(http::Response& response) {
  response.set_header("cache-control", "no-store");
  response.set_header("x-content-type-options", "nosniff");
}

}  // namespace app
