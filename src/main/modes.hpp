#pragma once
// The process entry and the choice of run mode from the command line.

#include <expected>
#include <string>
#include <vector>

namespace main_entry {

// The whole life of the process after its entry: success, or the failure message that the entry
// writes as "Ostrel runtime: {message}" before it ends with status 1.
std::expected<void, std::string> run(const std::vector<std::string>& args);

// The process entry: ignores SIGPIPE, runs, writes the failure line; returns the exit status.
int process_entry(const std::vector<std::string>& args);

}  // namespace main_entry
