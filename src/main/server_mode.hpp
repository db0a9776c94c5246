#pragma once
// The server mode: start-up, serving and the orderly shutdown.

#include <expected>
#include <string>
#include <string_view>

namespace main_entry {

// Reads the start-up line, opens the stores, binds 127.0.0.1, writes the ready line and serves
// until SIGTERM, SIGINT or the end of standard input.
std::expected<void, std::string> serve();

// True for "http://127.0.0.1:PORT" with an optional path and no trailing slash: the only form
// in which the test variable OSTREL_TEST_OPENAI_BASE_URL replaces the OpenAI API's address.
bool is_loopback_test_url(std::string_view url);

}  // namespace main_entry
