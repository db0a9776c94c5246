#pragma once
// Screen capture for agent tasks: the system's capture tool writes one display into a private
// temporary folder, and the picture comes back as a data URL with the geometry that maps its
// pixels to screen points. The task's cancellation stops it at every wait and kills the tool.

#include <cstdint>
#include <future>

#include "desktop/desktop.hpp"
#include "models/app_error.hpp"

namespace desktop {

// Display 0 and 1 are the main display; a larger number is the display with that index. The
// capture runs on a thread owned by the future: dropping the future waits for the capture to end.
std::future<models::Result<Capture>> screen_capture(CancellationRef cancellation, uint32_t display);

// The same capture on the calling thread.
models::Result<Capture> capture_blocking(const CancellationRef& cancellation, uint32_t display);

}  // namespace desktop
