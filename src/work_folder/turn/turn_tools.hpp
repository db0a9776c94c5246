#pragma once
// The folder tools of the agent turn: the six tools of the helper's folder inside the user's
// agent folder, offered while the task's helper has a folder there.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tool/tool.hpp"
#include "tool/turn.hpp"

namespace work_folder::turn {

inline constexpr std::string_view kNoAgentFolder = "No agent folder is set up for this helper.";
inline constexpr std::string_view kToolStopped = "The agent folder tool stopped unexpectedly.";
inline constexpr size_t kLabelChars = 120;

// The helper's folder for this turn, fixed the first time the turn asks: none without a saved
// helper or an agent folder.
std::optional<std::filesystem::path> helper_folder(const tool::Turn& turn);

tool::Tools tools();

}  // namespace work_folder::turn
