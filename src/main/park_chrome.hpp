#pragma once
// Parked work's way to Chrome, made from the runtime's browser bridge.

#include <memory>

#include "park/chrome.hpp"

namespace browser {
class BrowserBridge;
}

namespace main_entry {

std::shared_ptr<park::ChromeLink> park_chrome(std::shared_ptr<const browser::BrowserBridge> bridge);

}  // namespace main_entry
