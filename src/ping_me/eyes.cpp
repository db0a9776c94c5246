/*
 * Gives a watch its view of other apps' windows: where they are, what they look like and which
 * element lies under a point. NativeEyes mostly forwards to the native::mac functions, which get
 * the platform object anew on each call and keep nothing between calls. Failed reads mostly come
 * back as empty values, so callers see that something is absent but not why.
 */
#include "ping_me/eyes.hpp"

#include <algorithm>
#include <cmath>

#include "look/sources.hpp"
#include "models/text.hpp"
#include "ping_me/pixels.hpp"
#include "platform/platform.hpp"
#include "quiet_context/quiet_context.hpp"

namespace ping_me {

namespace {

constexpr size_t kMaxDescriptions = 512;
// Longest side of a captured picture, in pixels; larger ones are scaled down.
constexpr uint32_t kMaxSide = 1280;
constexpr float kElementTimeout = 0.5f;
constexpr size_t kTextChars = 600;

namespace ax = ::platform::ax;

// A failed read comes back as none, so the callers below treat it like a missing attribute.
std::optional<ax::Value> attribute(ax::Accessibility& a, const ax::Element& e,
                                   std::string_view name) {
  auto v = a.copy_attribute(e, name);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::optional<double> number(ax::Accessibility& a, const ax::Element& e, std::string_view name) {
  auto v = attribute(a, e, name);
  // Booleans are turned away first, so that an on or off state is not taken for a number.
  if (!v || v->boolean()) return std::nullopt;
  auto n = v->number();
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::optional<std::string> text(ax::Accessibility& a, const ax::Element& e, std::string_view name) {
  auto v = attribute(a, e, name);
  if (!v || !v->text()) return std::nullopt;
  std::string t(models::text::trim(*v->text()));
  t = std::string(models::text::first_chars(t, kTextChars));
  // Blank text counts as missing, which lets element_at() move on to the next attribute.
  if (t.empty()) return std::nullopt;
  return t;
}

bool finite_frame(const look::veil::Rect& r) {
  // An element or window without an area cannot be watched, so an empty frame is refused like a
  // non-finite one.
  return look::veil::finite(r) && r.width > 0 && r.height > 0;
}

}  // namespace

namespace native::mac {

std::vector<std::pair<Win, bool>> window_list(uint32_t options, int64_t relative_to) {
  std::vector<std::pair<Win, bool>> out;
  const auto os = ::platform::current();
  auto listed = os->windows().copy_window_info(options, relative_to);
  if (!listed) return out;
  // Limits the work when the system lists a great many windows; entries past the limit are
  // ignored.
  const size_t n = std::min(listed->size(), kMaxDescriptions);
  for (size_t i = 0; i < n; ++i) {
    const ::platform::WindowInfo& w = (*listed)[i];
    // An entry needs an owner, bounds and a number that fits the 32-bit id, as the cast below
    // would cut off a larger one. Missing name, alpha and layer get defaults instead.
    if (!w.owner_pid || !w.bounds || w.number < 0 || w.number > UINT32_MAX) continue;
    Win win;
    win.owner = w.owner_name.value_or("");
    win.bounds = look::veil::from_platform(*w.bounds);
    win.alpha = w.alpha.value_or(1.0);
    win.id = static_cast<uint32_t>(w.number);
    win.pid = *w.owner_pid;
    win.layer = w.layer.value_or(0);
    out.emplace_back(std::move(win), w.on_screen);
  }
  return out;
}

Presence window(uint32_t id) {
  for (const auto& [win, on_screen] : window_list(::platform::window_list::including_window, id)) {
    // The listing is not assumed to hold only the requested window, so the id is checked. If it is
    // not found, the default Presence is returned.
    if (win.id != id) continue;
    if (on_screen && finite_frame(win.bounds)) return Presence{Presence::State::shown, win.bounds};
    // Off screen or without a usable frame, the window still exists but has no bounds to offer.
    return Presence{Presence::State::hidden, {}};
  }
  return Presence{};
}

std::optional<look::Picture> capture(uint32_t id, const look::veil::Rect& area) {
  // Writing the size tests as !(x > 0) also refuses NaN, for which every ordinary comparison is
  // false.
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) ||
      !(area.width > 0) || !(area.height > 0))
    return std::nullopt;
  const auto os = ::platform::current();
  // Checked before the capture is tried, so that missing screen access ends here as none.
  if (!os->windows().preflight_screen_capture_access()) return std::nullopt;
  auto image =
      os->windows().create_window_image(::platform::Rect{area.x, area.y, area.width, area.height},
                                        ::platform::window_list::including_window, id, 1);
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  // Capped at 1, so small pictures are not enlarged: 2560 by 1600 gives 0.5 and becomes 1280 by
  // 800.
  const double f =
      std::min(1.0, static_cast<double>(kMaxSide) / std::max(image->width, image->height));
  // A very thin picture could round to nothing, as 4000 by 1 would give a height of 0.32, so each
  // side keeps at least one pixel.
  const uint32_t w = std::max<uint32_t>(1, static_cast<uint32_t>(std::round(image->width * f)));
  const uint32_t h = std::max<uint32_t>(1, static_cast<uint32_t>(std::round(image->height * f)));
  // At the original size the picture is moved out without resampling.
  if (w == image->width && h == image->height) return std::move(*image);
  return pixels::scale(*image, w, h);
}

std::optional<Element> element_at(int32_t pid, double x, double y) {
  const auto os = ::platform::current();
  ax::Accessibility& a = os->accessibility();
  // Other apps' elements can be read only with the accessibility permission.
  if (!a.is_process_trusted() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  auto app = a.create_application(pid);
  if (!app) return std::nullopt;
  (void)a.set_messaging_timeout(*app, kElementTimeout);
  auto hit = a.copy_element_at_position(*app, static_cast<float>(x), static_cast<float>(y));
  if (!hit || !*hit) return std::nullopt;
  const ax::Element& e = *hit;
  Element out;
  out.role = text(a, e, "AXRole").value_or("");
  const std::string subrole = text(a, e, "AXSubrole").value_or("");
  auto pos = attribute(a, e, "AXPosition");
  auto size = attribute(a, e, "AXSize");
  // Both position and size are required, since the frame is built from the two together.
  if (!pos || !pos->point() || !size || !size->size()) return std::nullopt;
  out.frame =
      look::veil::Rect{pos->point()->x, pos->point()->y, size->size()->width, size->size()->height};
  if (!finite_frame(out.frame)) return std::nullopt;
  // A password field is returned with its role and frame only. This must stay ahead of the reads
  // below, so that its contents are not fetched. The mark may be in the role or the subrole, so
  // both are tested.
  if (out.role == "AXSecureTextField" || subrole == "AXSecureTextField") return out;
  out.value = number(a, e, "AXValue");
  // Limits have meaning only beside a numeric value, so other elements are spared two more
  // requests to the app.
  if (out.value) {
    out.min = number(a, e, "AXMinValue");
    out.max = number(a, e, "AXMaxValue");
  }
  out.text = text(a, e, "AXValue");
  if (!out.text) out.text = text(a, e, "AXTitle");
  if (!out.text) out.text = text(a, e, "AXDescription");
  return out;
}

}  // namespace native::mac

bool NativeEyes::screen_access() {
  return ::platform::current()->windows().preflight_screen_capture_access();
}

std::vector<native::Win> NativeEyes::windows() {
  std::vector<native::Win> out;
  // The on-screen flag is dropped, since the options already ask for on-screen windows only.
  for (auto& [win, on_screen] :
       native::mac::window_list(::platform::window_list::on_screen_only |
                                    ::platform::window_list::exclude_desktop_elements,
                                0))
    out.push_back(std::move(win));
  return out;
}

std::vector<int32_t> NativeEyes::own() {
  const auto os = ::platform::current();
  // The parent process counts as our own too.
  return {os->apps().self_pid(), os->apps().self_parent_pid()};
}

native::Presence NativeEyes::window(uint32_t id) {
  return native::mac::window(id);
}

std::optional<look::Picture> NativeEyes::capture(uint32_t id, const look::veil::Rect& area) {
  return native::mac::capture(id, area);
}

std::optional<native::Element> NativeEyes::element_at(int32_t pid, double x, double y) {
  return native::mac::element_at(pid, x, y);
}

std::expected<std::vector<look::ocr::OcrLine>, look::ocr::OcrError> NativeEyes::ocr(
    const look::Picture& picture) {
  // The rectangle spans the whole picture, in the picture's own pixels and not in screen
  // coordinates.
  return look::ocr::mac::recognize(picture,
                                   look::veil::PixelRect{0, 0, picture.width, picture.height});
}

std::optional<look::native::AxScan> NativeEyes::scan(int32_t pid, const look::veil::Rect& bounds) {
  return look::native::mac::scan(pid, bounds);
}

bool NativeEyes::sharing() {
  // An unknown sharing state is reported as not sharing.
  return quiet_context::current().screenSharing.value_or(false);
}

}  // namespace ping_me
