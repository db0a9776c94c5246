/*
 * Turns a screen element or a captured picture into a Sample, and prepares samples and pictures
 * for showing or sending. Text is masked as the sample is built, so later steps such as
 * value_label work on masked text. A picture is read with OCR only for conditions that need words,
 * and the previous sample's text is reused when the picture has hardly changed. Covering private
 * parts happens on a separate copy, in picture pixels, after screen points have been scaled.
 */
#include "ping_me/sample.hpp"

#include <algorithm>
#include <cmath>

#include "look/redact.hpp"
#include "look/veil_plan.hpp"
#include "models/text.hpp"

namespace ping_me {

namespace text = models::text;

namespace {

// These kinds are decided on words, so picture_sample spends an OCR pass on them and not on the
// others.
bool needs_text(condition::Kind k) {
  return k == condition::Kind::says || k == condition::Kind::reaches || k == condition::Kind::done;
}

// A rectangle in points grown by 2 on every side, clipped to the area and mapped to pixels.
std::optional<look::veil::PixelRect> to_pixels(const look::veil::Rect& r,
                                               const look::veil::Rect& area, double sx, double sy,
                                               uint32_t w, uint32_t h) {
  // With an area at x 100 and a scale of 2, a rectangle from 110 to 130 grows to 108 to 132 and
  // becomes pixels 16 to 64.
  const look::veil::Rect grown{r.x - 2, r.y - 2, r.width + 4, r.height + 4};
  auto clipped = look::veil::intersection(grown, area);
  if (!clipped || clipped->width <= 0 || clipped->height <= 0) return std::nullopt;
  // Converting a negative, non-finite or too large double to uint32_t is undefined, so such values
  // are brought into range before the cast.
  auto clamp = [](double v, uint32_t hi) {
    if (!std::isfinite(v) || v < 0) return uint32_t{0};
    return static_cast<uint32_t>(std::min<double>(v, hi));
  };
  // The near edges round down and the far edges round up, so a pixel that is partly inside is
  // covered as well.
  look::veil::PixelRect px{clamp(std::floor((clipped->x - area.x) * sx), w),
                           clamp(std::floor((clipped->y - area.y) * sy), h),
                           clamp(std::ceil((clipped->x + clipped->width - area.x) * sx), w),
                           clamp(std::ceil((clipped->y + clipped->height - area.y) * sy), h)};
  if (px.empty()) return std::nullopt;
  return px;
}

// The box must lie inside the picture, since the loop checks no bounds; both callers clamp it to
// the picture's width and height. Pixels are three bytes each, with rows packed without padding.
void fill_dark(look::Picture& p, const look::veil::PixelRect& box) {
  for (uint32_t y = box.top; y < box.bottom; ++y)
    for (uint32_t x = box.left; x < box.right; ++x) {
      const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
      p.pixels[i] = 18;
      p.pixels[i + 1] = 19;
      p.pixels[i + 2] = 22;
    }
}

}  // namespace

Sample element_sample(const native::Element& element) {
  Sample s;
  if (element.value) s.number = Number{element.min, element.max, *element.value};
  if (element.text) s.text = look::redact::mask(*element.text).text;
  return s;
}

Sample picture_sample(Eyes& eyes, const look::Picture& picture,
                      const condition::Condition& condition,
                      const std::optional<Sample>& previous) {
  Sample s;
  // Taken for each kind of condition, because the next round compares against it.
  s.print = pixels::print(picture);
  if (condition.kind == condition::Kind::color) {
    s.colors = pixels::colors(picture);
  } else if (needs_text(condition.kind)) {
    // Both measures must say the picture is nearly the same: a hash distance of 2 still reuses the
    // text, 3 does not. If the previous sample had no text, OCR runs again even on an unchanged
    // picture.
    if (previous && previous->print && previous->text &&
        pixels::hash_distance(*previous->print, *s.print) <= 2 &&
        pixels::thumb_difference(*previous->print, *s.print) < 3) {
      s.text = previous->text;
    } else if (auto lines = eyes.ocr(picture); lines && !lines->empty()) {
      std::string joined;
      for (size_t i = 0; i < lines->size(); ++i) {
        if (i > 0) joined += '\n';
        joined += text::trim((*lines)[i].text);
      }
      // Masking runs on the joined text and not line by line. When OCR fails or finds no lines,
      // text stays empty.
      s.text = look::redact::mask(joined).text;
    }
  }
  return s;
}

look::Picture veil_check(Eyes& eyes, const look::Picture& picture, const look::veil::Rect& area,
                         int32_t pid, const look::veil::Rect& bounds) {
  // The caller's picture stays as it was; the watcher still uses it for the image it keeps when a
  // watch fires.
  look::Picture copy = picture;
  if (area.width <= 0 || area.height <= 0) return copy;
  // Pixels per point: a picture 400 pixels wide for an area of 200 points gives 2.
  const double sx = picture.width / area.width;
  const double sy = picture.height / area.height;
  if (auto scan = eyes.scan(pid, bounds)) {
    for (const auto& secure : scan->secure)
      if (auto px = to_pixels(secure, area, sx, sy, copy.width, copy.height))
        look::veil::cover(copy, *px, look::veil::Style::Hatched);
    for (const auto& line : scan->lines)
      if (line.frame && !look::redact::find(line.text).empty())
        if (auto px = to_pixels(*line.frame, area, sx, sy, copy.width, copy.height))
          fill_dark(copy, *px);
  }
  // OCR runs on the copy after the scan's parts are covered, so it looks for secrets in what is
  // still visible.
  if (auto lines = eyes.ocr(copy))
    for (const auto& line : *lines)
      for (const auto& secret : line.secrets) {
        // These boxes are already in picture pixels, so they are grown and clamped without
        // scaling. A left edge of 1.4 becomes 1, then -1, and is held at 0; a right edge of 30.2
        // becomes 31 and then 33.
        auto edge = [](double v, double grow, uint32_t hi) {
          double g = v + grow;
          if (!std::isfinite(g) || g < 0) return uint32_t{0};
          return static_cast<uint32_t>(std::min<double>(g, hi));
        };
        look::veil::PixelRect px{edge(std::floor(secret.box.left), -2, copy.width),
                                 edge(std::floor(secret.box.top), -2, copy.height),
                                 edge(std::ceil(secret.box.right), 2, copy.width),
                                 edge(std::ceil(secret.box.bottom), 2, copy.height)};
        if (!px.empty()) fill_dark(copy, px);
      }
  return copy;
}

std::optional<std::string> value_label(const Sample& sample) {
  if (sample.number) {
    const Number& n = *sample.number;
    // A percentage needs both ends and a range above zero, which also rules out dividing by zero.
    // From 0 to 50, a value of 20 gives 40%; otherwise the plain number is shown, with two
    // decimals if it isn't whole.
    if (n.min && n.max && *n.max > *n.min) {
      const double pct = (n.value - *n.min) / (*n.max - *n.min) * 100;
      return condition::number_text(std::round(pct)) + "%";
    }
    if (n.value == std::trunc(n.value)) return condition::number_text(n.value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", n.value);
    return std::string(buf);
  }
  if (sample.text) {
    std::string joined;
    size_t i = 0;
    std::string word;
    const std::string& t = *sample.text;
    // Runs one step past the end, where a made-up space flushes the last word. For "a", two spaces
    // and "b", the first space flushes "a", the second finds no word, and the final step adds "b",
    // giving "a b".
    while (i <= t.size()) {
      size_t start = i;
      char32_t c = i < t.size() ? text::next_char(t, i) : U' ';
      if (start == t.size()) i = t.size() + 1;
      if (text::is_unicode_white_space(c)) {
        if (!word.empty()) {
          if (!joined.empty()) joined += ' ';
          joined += word;
          word.clear();
        }
      } else {
        word.append(t, start, i - start);
      }
    }
    if (joined.empty()) return std::nullopt;
    // Counts characters, not bytes, so a multi-byte character isn't cut in half. A text of 81
    // characters keeps 80 and gains the ellipsis.
    if (text::char_count(joined) > 80) return std::string(text::first_chars(joined, 80)) + "\u2026";
    return joined;
  }
  return std::nullopt;
}

// The first match wins, so the order of the list decides between overlapping windows. Windows of
// the processes in own are passed over, which lets a point on them find what comes later in the
// list.
std::optional<native::Win> window_at(const std::vector<native::Win>& windows,
                                     const std::vector<int32_t>& own, double x, double y) {
  for (const native::Win& w : windows) {
    if (w.layer != 0) continue;
    if (std::find(own.begin(), own.end(), w.pid) != own.end()) continue;
    // Written as a negated comparison so that a NaN alpha is skipped too; the size checks below
    // work the same way.
    if (!(w.alpha > 0.01)) continue;
    const auto& b = w.bounds;
    if (!look::veil::finite(b) || !(b.width > 0) || !(b.height > 0)) continue;
    // The right and bottom edges are outside, so a point on the border of two adjoining windows
    // belongs to just one.
    if (b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height) return w;
  }
  return std::nullopt;
}

}  // namespace ping_me
