#pragma once
// The bearer-token guard in front of every route, and the two headers every answer carries.

#include <string_view>

#include "models/http.hpp"

namespace app {

inline constexpr std::string_view kUnauthorized = "Unauthorized local ostrel request.";

// True when the request may pass: GET /health always; everything else only with the first
// `authorization` header being exactly "Bearer " and the token. The token bytes are compared
// without an early exit, so the time taken does not tell where a guess went wrong.
bool require_local_token(const http::Request& request, std::string_view token);

// The 401 answer, the same whichever condition failed.
http::Response unauthorized();

// Sets `cache-control: no-store` and `x-content-type-options: nosniff`, replacing earlier values.
void local_response_headers(http::Response& response);

}  // namespace app
