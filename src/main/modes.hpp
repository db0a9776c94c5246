#pragma once
// The choice of run mode from the command line.

#include <string>
#include <vector>

namespace main_entry {

// Runs the process with its arguments (program name excluded); returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace main_entry
