/*
 * Recognises the text of a picture region and gives each line the pixel boxes of the secrets found
 * in it. recognize passes each decoded line to redact::find, turns the byte range of a find into
 * UTF-16 units with utf16_range, asks the observation for the box of that range, and brings it to
 * picture pixels with to_pixels.
 */
#include "look/ocr.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/text.hpp"
#include "platform/platform.hpp"

namespace look::ocr {

// In "é12" the bytes 2 to 4 give location 1 and length 2, since "é" takes two bytes but one unit.
Utf16Range utf16_range(std::string_view text, size_t start, size_t end) {
  Utf16Range out;
  size_t i = 0;
  while (i < text.size() && i < end) {
    const size_t at = i;
    const size_t units = models::text::utf16_length(models::text::next_char(text, i));
    if (at < start)
      out.location += units;
    else
      out.length += units;
  }
  return out;
}

// The result is the upright box around all four corners, so a tilted line is covered whole. The y
// axis is flipped: in a region from top 100 to bottom 300, a y of 0.75 lands at 150.
PixelBox to_pixels(const ::platform::Quad& corners, const veil::PixelRect& region) {
  const double w = static_cast<double>(static_cast<uint32_t>(region.right - region.left));
  const double h = static_cast<double>(static_cast<uint32_t>(region.bottom - region.top));
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starting from reversed infinities lets the first usable corner set each side.
  PixelBox box{inf, inf, -inf, -inf};
  for (const auto& p :
       {corners.top_left, corners.top_right, corners.bottom_left, corners.bottom_right}) {
    if (!std::isnan(p.x)) {
      const double x = region.left + std::clamp(p.x, 0.0, 1.0) * w;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
    }
    if (!std::isnan(p.y)) {
      const double y = region.top + (1 - std::clamp(p.y, 0.0, 1.0)) * h;
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

}  // namespace look::ocr

namespace look::ocr::mac {

std::expected<std::vector<OcrLine>, OcrError> recognize(const Picture& picture,
                                                        const veil::PixelRect& region) {
  std::vector<OcrLine> lines;
  if (region.left >= region.right || region.top >= region.bottom || region.right > picture.width ||
      region.bottom > picture.height)
    return lines;
  const auto os = ::platform::current();
  auto observed = os->text_recognition().recognize(
      picture, ::platform::PixelRegion{region.left, region.top, region.right, region.bottom});
  if (!observed) {
    return std::unexpected(observed.error() == ::platform::RecognitionError::unavailable
                               ? OcrError::Unavailable
                               : OcrError::Failed);
  }
  const size_t n = std::min(observed->size(), kMaxObservations);
  for (size_t i = 0; i < n; ++i) {
    const ::platform::TextObservation& o = (*observed)[i];
    OcrLine line;
    // The recognizer's text decoded leniently: an invalid sequence becomes U+FFFD.
    for (size_t at = 0; at < o.text.size();)
      models::text::append_utf8(line.text, models::text::next_char(o.text, at));
    line.box = to_pixels(o.corners, region);
    // The offsets of a find count bytes of the decoded line.text, so utf16_range must be given
    // that same string and not o.text.
    for (const redact::Secret& s : redact::find(line.text)) {
      const Utf16Range r = utf16_range(line.text, s.start, s.end);
      std::optional<::platform::Quad> quad;
      if (o.box_for_range)
        quad = o.box_for_range(::platform::TextRange{static_cast<int64_t>(r.location),
                                                     static_cast<int64_t>(r.length)});
      // Without a box for the range, the secret takes the box of the whole line, which covers too
      // much rather than too little.
      line.secrets.push_back(SecretBox{s.kind, quad ? to_pixels(*quad, region) : line.box});
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace look::ocr::mac
