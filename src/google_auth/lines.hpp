#pragma once
// The JSON lines of the sign-in mode on standard output: the authorization line, one result line,
// and the writer they go through.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "models/json.hpp"

namespace google_auth {

inline constexpr std::string_view kParentClosed = "Ostrel parent connection closed.";

// Where the mode's lines go: standard output in the process, a list in tests. Fails with
// "Ostrel parent connection closed." when the line could not be written whole.
using LineWriter = std::function<std::expected<void, std::string>(const models::json::Sorted&)>;

// Writes the line compactly (members in ascending byte order) with one line feed and flushes,
// under the process's standard-output lock.
std::expected<void, std::string> emit(const models::json::Sorted& line);

// {type: "authorize", url}.
models::json::Sorted authorize_line(std::string_view url);

// {alreadyRevoked, ok: true, type: "result"}.
models::json::Sorted revoked_line(bool already_revoked);

}  // namespace google_auth
