#include <algorithm>
#include <cmath>

#include "look/never_show.hpp"
#include "look/redact.hpp"
#include "models/text.hpp"
#include "red_pen/red_pen.hpp"

namespace red_pen {

namespace text = models::text;
using look::veil::WindowInfo;

json::Read<Point> Point::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Point>(v, path);
}
json::Read<ScanRequest> ScanRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<ScanRequest>(v, path);
}

namespace {

bool own_pid(const std::vector<int32_t>& own, int32_t pid) {
  return std::find(own.begin(), own.end(), pid) != own.end();
}

bool listed(std::string_view app, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return look::veil::app_matches(app, n); });
}

AppWindow window_of(const WindowInfo& w) {
  return AppWindow{shorten(text::trim(w.owner), 120),
                   Box{w.bounds.x, w.bounds.y, w.bounds.width, w.bounds.height}, w.pid};
}

models::Result<std::vector<std::string>> checked(const std::vector<std::string>& names) {
  if (names.size() > look::kMaxNeverShow)
    return std::unexpected(models::AppError::bad_request(look::kTooManyNeverShow));
  return look::never_show_list(names);
}

}  // namespace

bool usable_window(const WindowInfo& w, const std::vector<int32_t>& own) {
  const auto& b = w.bounds;
  return w.layer == 0 && !own_pid(own, w.pid) && w.alpha > 0.01 && std::isfinite(b.x) &&
         std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) && b.width > 0 &&
         b.height > 0 && b.width >= 40 && b.height >= 40;
}

Picked pick_windows(const std::vector<WindowInfo>& windows, const std::vector<int32_t>& own,
                    const ScanRequest& request, const std::vector<std::string>& never_show) {
  Picked out;
  for (const WindowInfo& w : windows)
    if (usable_window(w, own)) {
      out.front = w;
      break;
    }
  out.is_private = out.front && listed(out.front->owner, never_show);
  const auto& p = request.pointer;
  if (!p || !std::isfinite(p->x) || !std::isfinite(p->y) || windows.empty()) return out;
  for (const WindowInfo& w : windows) {
    const auto& b = w.bounds;
    if (own_pid(own, w.pid) || !(w.alpha > 0.01) || !std::isfinite(b.x) || !std::isfinite(b.y) ||
        !std::isfinite(b.width) || !std::isfinite(b.height) || !(b.width > 0) || !(b.height > 0))
      continue;
    if (!(b.x <= p->x && p->x < b.x + b.width && b.y <= p->y && p->y < b.y + b.height)) continue;
    const bool same_as_front = out.front && out.front->pid == w.pid && out.front->bounds == b;
    if (usable_window(w, own) && out.front && !same_as_front && !listed(w.owner, never_show))
      out.pointed = w;
    break;
  }
  return out;
}

models::Result<ScanResult> scan_with(const std::vector<WindowInfo>& windows,
                                     const std::vector<int32_t>& own, const ScanRequest& request,
                                     bool trusted) {
  const auto names = TRY(checked(request.never_show));
  const Picked picked = pick_windows(windows, own, request, names);
  ScanResult out;
  out.accessibility = trusted;
  if (picked.front) out.front = window_of(*picked.front);
  if (picked.is_private) {
    out.is_private = true;
    return out;
  }
  if (picked.pointed) out.pointed = window_of(*picked.pointed);
  if (trusted && picked.front) {
    if (auto field = native::mac::focused_field(picked.front->pid)) {
      auto [kept, cut_short] = cut(look::redact::mask(field->text).text, 8'000);
      if (!text::is_blank(kept)) {
        field->text = std::move(kept);
        field->truncated = cut_short;
        out.field = std::move(field);
      }
    }
  }
  return out;
}

}  // namespace red_pen
