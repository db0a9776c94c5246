#pragma once
// The user-input watch: while an agent task drives the mouse and keyboard, a listen-only event tap
// on its own thread reports, once, the first sign that the user reached for them ("click",
// "mouse", "escape", "keyboard" or "scroll"). Events the runtime posted itself carry
// `OWN_EVENT_TAG` and are ignored.
//
// Pointer movement counts only beyond 8 points from the watch start point, one point for the whole
// process: a watch's start sets it to the pointer's place, and each click the runtime posts sets it
// to the click's target, so the jump to that target is not taken for the user's hand.

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/desktop.hpp"
#include "platform/events.hpp"

namespace desktop::platform {

// Mouse down (left, right, other), moved, dragged (left, right, other), key down, flags changed
// and scroll wheel.
inline constexpr uint64_t kUserInputMask = 0xA4014EA;

std::optional<ScreenPoint> watch_start_point();
void set_watch_start_point(std::optional<ScreenPoint> point);

// The take-over reason an event of the user gives, if any. A movement while no start point is
// known only sets the start point.
std::optional<std::string_view> takeover_reason(const ::platform::events::Event& event);

// Starts a watch; gives up waiting for it after 2 seconds. None without the accessibility
// permission or when no tap could be set up in time; the callback is then never called. The
// callback runs at most once, on the watch thread; releasing the handle stops the watch and waits
// for its thread, which ends within about 50 ms.
std::optional<WatchHandle> watch_user_input(UserInputCallback callback);

}  // namespace desktop::platform
