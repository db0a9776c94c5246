#pragma once
// The desktop interface's veil, as the runtime's desktop runs it: a capture veiled with the
// screen as it is now, on a thread of its own while the caller's future waits.

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"

namespace look {

// The capture veiled as an agent sees it: no question, the whole display when `display` holds
// true, else the front window, with the Never Show list; no recognised text. Whatever stops the
// work short is 503 with the screen work's sentence, and never the unveiled capture.
std::future<desktop::VeilResult> desktop_veil(desktop::Capture capture, std::optional<bool> display,
                                              std::vector<std::string> never_show);

}  // namespace look
