#pragma once
// The agent turn's tools as the runtime offers them: every feature's fragment in its fixed place,
// then the tools whose subsystems are not part of the runtime yet.

#include <cstddef>
#include <string_view>

#include "tool/tool.hpp"

namespace main_entry {

inline constexpr size_t kConnectedToolArgumentBytes = 131'072;

inline constexpr std::string_view kConnectedAppsNotConfigured =
    "Connected-app tools are not configured.";
inline constexpr std::string_view kChromeNotAvailable = "Chrome isn't available for this task.";

tool::Table tools();

}  // namespace main_entry
