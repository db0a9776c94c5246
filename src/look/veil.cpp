#include "look/veil.hpp"

#include <optional>

#include "models/text.hpp"
#include "platform/platform.hpp"

namespace look {

namespace {

using models::AppError;

// Whether the window's bounds reach into the captured area; a window without bounds may be
// anywhere, so it counts as inside.
bool reaches_into(const std::optional<::platform::Rect>& bounds, const desktop::Geometry& area) {
  if (!bounds) return true;
  return bounds->x < area.x + area.width && area.x < bounds->x + bounds->width &&
         bounds->y < area.y + area.height && area.y < bounds->y + bounds->height;
}

bool listed(const std::string& app, const std::vector<std::string>& never_show) {
  const std::string name = models::text::to_lower_ascii(models::text::trim(app));
  for (const auto& entry : never_show) {
    if (models::text::to_lower_ascii(models::text::trim(entry)) == name) return true;
  }
  return false;
}

// Whether the window may belong to a Never Show app: its owner's name, and the app its process
// runs from, are both checked; a window whose owner cannot be named at all may be one.
bool may_be_never_show(const ::platform::WindowInfo& window,
                       const std::vector<std::string>& never_show) {
  std::optional<std::string> by_pid;
  if (window.owner_pid) by_pid = desktop::platform::app_name_for_pid(*window.owner_pid);
  if (!window.owner_name && !by_pid) return true;
  return (window.owner_name && listed(*window.owner_name, never_show)) ||
         (by_pid && listed(*by_pid, never_show));
}

}  // namespace

models::Result<Veiled> veil_never_show(const desktop::Capture& capture,
                                       const std::vector<std::string>& never_show) {
  if (!never_show.empty()) {
    const auto os = ::platform::current();
    const auto windows = os->windows().copy_window_info(
        ::platform::window_list::on_screen_only | ::platform::window_list::exclude_desktop_elements,
        0);
    if (!windows) {
      return std::unexpected(AppError::unavailable("The window list could not be read."));
    }
    for (const auto& window : *windows) {
      if (!reaches_into(window.bounds, capture.geometry)) continue;
      if (may_be_never_show(window, never_show)) {
        return std::unexpected(AppError::unavailable("A Never Show app is on the screen."));
      }
    }
  }
  return Veiled{capture.screenshot.data_url, capture.screenshot.width, capture.screenshot.height,
                capture.geometry, std::nullopt};
}

}  // namespace look
