#pragma once
// The server mode: start-up, serving and the orderly shutdown.

#include <expected>
#include <string>

namespace main_entry {

// Reads the start-up line, opens the stores, binds 127.0.0.1, writes the ready line and serves
// until SIGTERM, SIGINT or the end of standard input.
std::expected<void, std::string> serve();

}  // namespace main_entry
