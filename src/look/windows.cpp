#include "look/windows.hpp"

#include "look/native_text.hpp"
#include "platform/platform.hpp"

namespace look::native::mac {

std::vector<veil::WindowInfo> windows() {
  const auto os = ::platform::current();
  const auto listed = os->windows().copy_window_info(
      ::platform::window_list::on_screen_only | ::platform::window_list::exclude_desktop_elements,
      0);
  std::vector<veil::WindowInfo> out;
  if (!listed) return out;
  const size_t examined = std::min(listed->size(), kMaxWindowDescriptions);
  for (size_t i = 0; i < examined; ++i) {
    const ::platform::WindowInfo& w = (*listed)[i];
    if (!w.owner_pid || !w.bounds) continue;
    veil::WindowInfo info;
    info.pid = *w.owner_pid;
    info.layer = w.layer.value_or(0);
    info.alpha = w.alpha.value_or(1.0);
    info.bounds = veil::from_platform(*w.bounds);
    info.owner = text_of(w.owner_name ? &*w.owner_name : nullptr).value_or(std::string());
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace look::native::mac
