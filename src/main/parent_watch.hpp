#pragma once
// The parent watch of the server mode: the desktop app has no stop command; it goes away by
// closing the runtime's standard input (or by dying, when the system closes it).

#include <functional>

namespace main_entry {

// Starts a detached thread that reads and discards standard input (`fd`) to its end, a read error
// counting as the end, then calls `parent_closed` once.
void watch_parent(std::function<void()> parent_closed, int fd = 0);

}  // namespace main_entry
