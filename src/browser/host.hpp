#pragma once
// How Chrome starts this program as the extension's native-messaging host.

#include <optional>
#include <string>
#include <vector>

namespace browser::host {

// The extension origin when the arguments (program name excluded) have one of the forms Chrome
// uses: the origin alone; "--browser-host" and the origin; the origin and "--parent-window=...".
std::optional<std::string> origin_argument(const std::vector<std::string>& args);

}  // namespace browser::host
