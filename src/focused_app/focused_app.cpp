#include "focused_app/focused_app.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace focused_app {

namespace {

constexpr size_t kMaxWindows = 512;
constexpr size_t kMaxAsked = 32;
constexpr uint32_t kOnScreenWindows =
    ::platform::window_list::on_screen_only | ::platform::window_list::exclude_desktop_elements;

}  // namespace

namespace native {

std::optional<int32_t> focused_pid(float timeout) {
  auto os = ::platform::current();
  auto& ax = os->accessibility();
  auto system = ax.create_system_wide();
  if (!system) return std::nullopt;
  (void)ax.set_messaging_timeout(*system, timeout);
  auto value = ax.copy_attribute(*system, "AXFocusedApplication");
  if (!value || !value->element()) return std::nullopt;
  auto pid = ax.pid(*value->element());
  if (!pid || *pid <= 0) return std::nullopt;
  return *pid;
}

bool is_frontmost(int32_t pid, float timeout) {
  auto os = ::platform::current();
  auto& ax = os->accessibility();
  auto app = ax.create_application(pid);
  if (!app) return false;
  (void)ax.set_messaging_timeout(*app, timeout);
  auto value = ax.copy_attribute(*app, "AXFrontmost");
  return value && value->boolean() == true;
}

std::optional<int32_t> frontmost_pid(float timeout) {
  auto os = ::platform::current();
  auto list = os->windows().copy_window_info(kOnScreenWindows, 0);
  if (!list) return std::nullopt;
  std::vector<int32_t> ordinary, others;
  for (size_t i = 0; i < list->size() && i < kMaxWindows; ++i) {
    const ::platform::WindowInfo& w = (*list)[i];
    if (!w.owner_pid || *w.owner_pid <= 0) continue;
    (w.layer == 0 ? ordinary : others).push_back(*w.owner_pid);
  }
  std::vector<int32_t> candidates;
  for (const auto* group : {&ordinary, &others})
    for (int32_t pid : *group)
      if (std::find(candidates.begin(), candidates.end(), pid) == candidates.end())
        candidates.push_back(pid);
  for (size_t i = 0; i < candidates.size() && i < kMaxAsked; ++i)
    if (is_frontmost(candidates[i], timeout)) return candidates[i];
  return std::nullopt;
}

}  // namespace native

std::vector<std::pair<int32_t, int32_t>> window_pids(
    const std::vector<::platform::WindowInfo>& windows) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t i = 0; i < windows.size() && i < kMaxWindows; ++i) {
    const ::platform::WindowInfo& w = windows[i];
    if (!w.owner_pid || !w.bounds) continue;
    out.emplace_back(*w.owner_pid, w.layer.value_or(0));
  }
  return out;
}

std::optional<int32_t> current_pid() {
  auto os = ::platform::current();
  int32_t self = os->apps().self_pid();
  int32_t parent = os->apps().self_parent_pid();
  auto acceptable = [&](std::optional<int32_t> pid) {
    return pid && *pid > 0 && *pid != self && *pid != parent;
  };
  if (auto pid = native::focused_pid(0.15f); acceptable(pid)) return pid;
  if (auto pid = native::frontmost_pid(0.15f); acceptable(pid)) return pid;
  auto list = os->windows().copy_window_info(kOnScreenWindows, 0);
  if (!list) return std::nullopt;
  for (auto [pid, layer] : window_pids(*list)) {
    bool usable_layer = layer == 0 || (layer >= 3 && layer <= 8);
    if (usable_layer && acceptable(pid)) return pid;
  }
  return std::nullopt;
}

}  // namespace focused_app
