#include "main/modes.hpp"

#include <csignal>
#include <cstdio>

namespace main_entry {

int run(const std::vector<std::string>& args) {
  // A closed stdout or socket must be an error return, never a kill.
  std::signal(SIGPIPE, SIG_IGN);
  if (!args.empty()) {
    std::fputs("Ostrel runtime: Unsupported runtime arguments.\n", stderr);
    return 1;
  }
  std::fputs("Ostrel runtime: The server mode is not available in this build yet.\n", stderr);
  return 1;
}

}  // namespace main_entry
