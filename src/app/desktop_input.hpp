#pragma once
// The process-wide switch that lets dictation type into other apps. Off at process start, turned
// on once by the start-up when the desktop app asks for it, never turned off.

namespace app {

void enable_desktop_input();
bool desktop_input_enabled();

}  // namespace app
