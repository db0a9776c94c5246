#pragma once
// The first function tools of every agent turn: the question tool, the screen snapshot and the six
// desktop tools. The model's arguments are read against these exact definitions.

#include <vector>

#include "models/json.hpp"

namespace provider {

// "ask_question" always; "take_screen_snapshot" when the turn may see the screen; the desktop
// tools when it may also use the mouse and keyboard. Built anew on every call.
std::vector<models::json::Sorted> agent_tools(bool screen, bool control);

}  // namespace provider
