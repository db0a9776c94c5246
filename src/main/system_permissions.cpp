/*
 * Passes each question to the current platform: screen capture to its windows side, trust to its
 * accessibility side.
 */
#include "main/system_permissions.hpp"

#include "platform/platform.hpp"

namespace main_entry {

bool SystemPermissions::screen_capture() const {
  return platform::current()->windows().preflight_screen_capture_access();
}

bool SystemPermissions::accessibility() const {
  return platform::current()->accessibility().is_process_trusted();
}

}  // namespace main_entry
