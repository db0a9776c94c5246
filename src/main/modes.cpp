#include "main/modes.hpp"

#include <csignal>
#include <cstdio>

#include "browser/host.hpp"
#include "google_auth/run.hpp"
#include "main/hotkey_watch.hpp"
#include "main/one_shot.hpp"
#include "main/server_mode.hpp"

namespace main_entry {

std::expected<void, std::string> run(const std::vector<std::string>& args) {
  if (args.size() == 1) {
    if (args[0] == "--hotkey-watch") return hotkey_watch();
    if (is_one_shot(args[0])) return one_shot(args[0]);
    if (args[0] == "--google-auth") return google_auth::run();
  }
  if (auto origin = browser::host::origin_argument(args)) return browser::host::run(*origin);
  if (!args.empty()) return std::unexpected(std::string("Unsupported runtime arguments."));
  return serve();
}

int process_entry(const std::vector<std::string>& args) {
  // A closed stdout or socket must be an error return, never a kill.
  std::signal(SIGPIPE, SIG_IGN);
  auto result = run(args);
  if (!result) {
    std::string line = "Ostrel runtime: " + result.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace main_entry
