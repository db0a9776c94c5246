#include "browser/host.hpp"

namespace browser::host {

std::optional<std::string> origin_argument(const std::vector<std::string>& args) {
  constexpr std::string_view kScheme = "chrome-extension://";
  if (args.size() == 1 && args[0].starts_with(kScheme)) return args[0];
  if (args.size() == 2 && args[0] == "--browser-host") return args[1];
  if (args.size() == 2 && args[0].starts_with(kScheme) && args[1].starts_with("--parent-window="))
    return args[0];
  return std::nullopt;
}

}  // namespace browser::host
