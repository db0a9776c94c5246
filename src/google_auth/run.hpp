#pragma once
// The sign-in mode ("--google-auth"): reads one request line, signs the user in with Google or
// revokes a token, and writes its JSON lines. The desktop app holds the mode's standard input
// open until it has the result line; when it closes it during the operation, the mode drops the
// operation and ends without a result line.

#include <expected>
#include <string>

#include "google_auth/lines.hpp"

namespace google_auth {

// The mode on the standard streams. Success after the result line (whatever it reports) or when
// the desktop app went away during the operation; the failure text "Unreadable sign-in request."
// or "Ostrel parent connection closed." otherwise, which the process entry writes to standard
// error before ending with status 1.
std::expected<void, std::string> run();

// The same, reading the request and watching the parent on `input`, writing lines to `write`.
std::expected<void, std::string> run_on(int input, const LineWriter& write);

}  // namespace google_auth
