#pragma once
// Which app the user works in, as a process id: asked of the accessibility service first, with the
// window list to find candidates. The primitives take the accessibility messaging time-out from
// their callers, who differ in how long they may wait; `current_pid` never answers this process or
// the desktop app that started it.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows.hpp"

namespace focused_app {

namespace native {

// The system-wide element's focused application.
std::optional<int32_t> focused_pid(float timeout_seconds);

// The first window-list owner (layer-0 owners first, at most 32 asked) whose app says it is
// frontmost.
std::optional<int32_t> frontmost_pid(float timeout_seconds);

// Whether the app of the process says it is frontmost.
bool is_frontmost(int32_t pid, float timeout_seconds);

}  // namespace native

// (process id, layer) of each window of an on-screen window list, in the same order: windows
// without an owner or bounds are left out, a missing layer counts as 0, and at most 512 are looked
// at.
std::vector<std::pair<int32_t, int32_t>> window_pids(
    const std::vector<::platform::WindowInfo>& windows);

// The focused app, else the frontmost, else the owner of the frontmost ordinary or floating window
// (layer 0, or 3 to 8); never this process or its parent.
std::optional<int32_t> current_pid();

}  // namespace focused_app
