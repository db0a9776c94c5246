#pragma once
// The window server: the window list, pictures of windows, the displays and the screen-capture
// permission.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace platform {

// Options of the window list (combined with OR); 0 lists every window.
namespace window_list {
inline constexpr uint32_t on_screen_only = 1;
inline constexpr uint32_t including_window = 8;  // only the window named as the reference
inline constexpr uint32_t exclude_desktop_elements = 16;
}  // namespace window_list

// One window description. The server may leave members out; readers decide what a missing member
// means. The window's name is given only to a process allowed to record the screen.
struct WindowInfo {
  int64_t number = 0;
  std::optional<int32_t> owner_pid;
  std::optional<int32_t> layer;
  std::optional<double> alpha;
  std::optional<Rect> bounds;
  std::optional<std::string> owner_name;
  std::optional<std::string> name;
  bool on_screen = false;
};

class Windows {
 public:
  virtual ~Windows() = default;

  // Front to back; none when the window server gives no list.
  virtual std::optional<std::vector<WindowInfo>> copy_window_info(uint32_t options,
                                                                  int64_t relative_to) = 0;
  // The picture of an area of the screen as the listed windows draw it; none without the
  // screen-capture permission or when nothing can be drawn.
  virtual std::optional<RgbImage> create_window_image(Rect area, uint32_t list_options,
                                                      int64_t window, uint32_t image_options) = 0;

  // Display ids, at most `room`; none on an error.
  virtual std::optional<std::vector<uint32_t>> active_displays(uint32_t room) = 0;
  virtual uint32_t main_display() = 0;
  virtual Rect display_bounds(uint32_t display) = 0;

  // Whether this process may record the screen, asked without prompting the user.
  virtual bool preflight_screen_capture_access() = 0;
};

}  // namespace platform
