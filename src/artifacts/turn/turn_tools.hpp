#pragma once
// The generated-file tools of the agent turn: write_artifact, write_spreadsheet and read_artifact,
// offered to a task of a saved helper, whose files they make and read in its own workspace.

#include <cstddef>
#include <string_view>

#include "tool/tool.hpp"

namespace artifacts::turn {

inline constexpr std::string_view kNoWorkspace = "This task has no saved helper workspace.";

tool::Tools tools();

}  // namespace artifacts::turn
