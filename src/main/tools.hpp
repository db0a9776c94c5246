#pragma once
// The agent turn's tools as the runtime offers them: every feature's fragment in its fixed place.

#include <cstddef>
#include <string_view>

#include "tool/tool.hpp"

namespace main_entry {

tool::Table tools();

}  // namespace main_entry
