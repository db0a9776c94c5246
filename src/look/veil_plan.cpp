/*
 * Decides what may be seen of a display and paints the covers. `plan` filters the window list with
 * `candidate`, picks the front window and its group, derives the allowed area, then walks the
 * candidates again to collect cover rectangles in points. `blank_outside` and `cover` know nothing
 * of windows and write fixed colours into pixel rows. The list is taken as ordered front to back:
 * the choice of the front window and what lies over what both rest on position.
 */
#include "look/veil_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "look/never_show.hpp"
#include "models/text.hpp"

namespace look::veil {

namespace {

constexpr double kLeastAlpha = 0.01;
constexpr double kMinSide = 40;
constexpr double kOpaqueAlpha = 0.95;
constexpr double kFullScreenShare = 0.95;
constexpr double kNotificationStrip = 400;

constexpr std::array<std::string_view, 4> kSystemOwners = {"Window Server", "WindowManager",
                                                           "Wallpaper", "Dock"};

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBlank{40, 42, 48};
constexpr Rgb kHatchDark{120, 124, 134};
constexpr Rgb kHatchLight{214, 216, 222};
constexpr Rgb kDark{18, 19, 22};

bool listed(std::string_view owner, const std::vector<std::string>& names) {
  return std::ranges::any_of(names, [&](const std::string& n) { return app_matches(owner, n); });
}

bool opaque_app(std::string_view owner) {
  return std::ranges::any_of(OPAQUE_APPS,
                             [&](std::string_view n) { return app_matches(owner, n); });
}

bool system_owner(std::string_view owner) {
  const std::string_view t = models::text::trim(owner);
  return std::ranges::find(kSystemOwners, t) != kSystemOwners.end();
}

bool notification_owner(std::string_view owner) {
  const std::string_view t = models::text::trim(owner);
  return t == "Notification Center" || t == "Notification Centre";
}

// Pixels are three bytes with no padding between rows: in a picture 100 wide, row 2 from 5 starts
// at byte 615. `to` is exclusive, and callers must keep the row and range within the picture.
void fill_row(Picture& p, uint32_t row, uint32_t from, uint32_t to, Rgb c) {
  uint8_t* px = p.pixels.data() + (size_t{row} * p.width + from) * 3;
  for (uint32_t x = from; x < to; ++x, px += 3) {
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
  }
}

}  // namespace

bool candidate(const WindowInfo& w, const std::vector<int32_t>& own, const Rect& display) {
  if (std::ranges::find(own, w.pid) != own.end()) return false;
  // Written as a negated comparison so that an alpha that is not a number is refused too.
  if (!(w.alpha > kLeastAlpha)) return false;
  if (!finite(w.bounds) || !(w.bounds.width >= kMinSide) || !(w.bounds.height >= kMinSide))
    return false;
  return intersection(w.bounds, display).has_value();
}

Plan plan(const std::vector<WindowInfo>& windows, const Rect& display, bool whole,
          const std::vector<std::string>& never_show, const std::vector<int32_t>& own) {
  struct Candidate {
    const WindowInfo* window;
    size_t position;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < windows.size(); ++i)
    if (candidate(windows[i], own, display)) candidates.push_back({&windows[i], i});

  std::optional<size_t> front;  // index into candidates
  for (size_t c = 0; c < candidates.size(); ++c)
    if (candidates[c].window->layer == 0) {
      front = c;
      break;
    }

  Plan out;
  std::optional<Rect> group;
  if (front) {
    const WindowInfo& f = *candidates[*front].window;
    Rect g = f.bounds;
    // The group grows backwards through the list while the next layer 0 window has the same
    // process and joins what is gathered so far. Other layers are skipped, but the first layer 0
    // window of another process ends it: for A, A, B, A the last A stays out.
    for (size_t c = *front + 1; c < candidates.size(); ++c) {
      const WindowInfo& w = *candidates[c].window;
      if (w.layer != 0) continue;
      if (w.pid != f.pid) break;
      if (!joins_group(w.bounds, g)) break;
      g = united(g, w.bounds);
    }
    group = g;
    WindowInfo shown = f;
    shown.bounds = g;
    out.front = shown;
  }
  if (whole || !front) {
    out.allowed = display;
    out.whole = true;
  } else {
    out.allowed = intersection(*group, display);
  }
  if (candidates.empty() || !out.allowed) return out;
  const Rect allowed = *out.allowed;

  for (size_t c = 0; c < candidates.size(); ++c) {
    const WindowInfo& w = *candidates[c].window;
    const auto v = intersection(w.bounds, allowed);
    if (!v) continue;
    if (listed(w.owner, never_show)) {
      std::vector<Rect> pieces{*v};
      if (front && c == *front) {
        out.front_hidden = true;
      } else {
        // Nearly opaque windows of known apps lying in front are cut out of the listed window's
        // rectangle. If nothing is left, there is no cover and the app is not reported as hidden.
        for (size_t j = 0; j < c && !pieces.empty(); ++j) {
          const WindowInfo& over = *candidates[j].window;
          if (over.layer != 0 || !(over.alpha >= kOpaqueAlpha) || !opaque_app(over.owner) ||
              over.pid == w.pid)
            continue;
          std::vector<Rect> left;
          for (const Rect& piece : pieces)
            for (const Rect& strip : piece.subtract(over.bounds)) left.push_back(strip);
          pieces = std::move(left);
        }
      }
      if (!pieces.empty()) {
        out.covers.insert(out.covers.end(), pieces.begin(), pieces.end());
        if (std::ranges::find(out.hidden, w.owner) == out.hidden.end())
          out.hidden.push_back(w.owner);
      }
      continue;
    }
    if (out.whole) continue;
    if (w.layer >= 1 && system_owner(w.owner)) continue;
    // Windows before the front one lie over it, and since the front is the first of layer 0, these
    // are all on other layers.
    if (!front || c >= *front) continue;
    if (w.pid == candidates[*front].window->pid) continue;
    Rect cover_rect = *v;
    if (w.layer >= 1 && notification_owner(w.owner)) {
      const auto n = intersection(w.bounds, display);
      // A notification window spanning at least 95% of the display is reduced to its rightmost 400
      // points instead of covering everything: on a 1440 x 900 display the strip runs from 1040 to
      // 1440. If the strip misses the allowed area, nothing is covered or counted.
      if (n && n->width * n->height >= kFullScreenShare * display.width * display.height) {
        const double width = std::min(n->width, kNotificationStrip);
        const Rect strip{n->x + n->width - width, n->y, width, n->height};
        const auto clipped = intersection(strip, *v);
        if (!clipped) continue;
        cover_rect = *clipped;
      }
    }
    ++out.overlays;
    out.covers.push_back(cover_rect);
  }
  // One cover over the whole allowed area replaces the single ones; `hidden` and `overlays` keep
  // what was gathered.
  if (out.front_hidden) out.covers = {allowed};
  return out;
}

void cover(Picture& picture, const PixelRect& box, Style style) {
  if (box.empty()) return;
  for (uint32_t row = box.top; row < box.bottom; ++row) {
    switch (style) {
      case Style::Blank:
        fill_row(picture, row, box.left, box.right, kBlank);
        break;
      case Style::Dark:
        fill_row(picture, row, box.left, box.right, kDark);
        break;
      case Style::Hatched: {
        uint8_t* px = picture.pixels.data() + (size_t{row} * picture.width + box.left) * 3;
        for (uint32_t x = box.left; x < box.right; ++x, px += 3) {
          // Counts from the picture's corner, not the box's, so neighbouring hatches line up.
          // Three of ten pixels are dark, moving one left each row: 0 to 2 in row 0, 9 to 11 in
          // row 1.
          const Rgb c = (size_t{x} + row) % 10 <= 2 ? kHatchDark : kHatchLight;
          px[0] = c.r;
          px[1] = c.g;
          px[2] = c.b;
        }
        break;
      }
    }
  }
}

void blank_outside(Picture& picture, const std::optional<PixelRect>& box) {
  if (!box) {
    cover(picture, PixelRect{0, 0, picture.width, picture.height}, Style::Blank);
    return;
  }
  for (uint32_t row = 0; row < picture.height; ++row) {
    if (row < box->top || row >= box->bottom) {
      fill_row(picture, row, 0, picture.width, kBlank);
      continue;
    }
    // The clamp keeps the fill inside the row when the box starts beyond the right edge.
    fill_row(picture, row, 0, std::min(box->left, picture.width), kBlank);
    if (box->right < picture.width) fill_row(picture, row, box->right, picture.width, kBlank);
  }
}

}  // namespace look::veil
