#pragma once
// Text recognition of a region of a picture: one record per recognised line with its box in
// picture pixels, and the secrets the line holds, each with its own box so that a caller can cover
// exactly those pixels. Blocking; the recognizer may be missing, which is an answer of its own.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "look/rect.hpp"
#include "look/redact.hpp"
#include "platform/text_services.hpp"

namespace look::ocr {

struct PixelBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const PixelBox&) const = default;
};

struct SecretBox {
  redact::Kind kind = redact::Kind::Card;
  PixelBox box;
  bool operator==(const SecretBox&) const = default;
};

struct OcrLine {
  std::string text;
  PixelBox box;
  std::vector<SecretBox> secrets;
  bool operator==(const OcrLine&) const = default;
};

enum class OcrError { Unavailable, Failed };

inline constexpr size_t kMaxObservations = 2000;

struct Utf16Range {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const Utf16Range&) const = default;
};

// The UTF-16 location and length of a byte range of the text (both ends at character starts).
Utf16Range utf16_range(std::string_view text, size_t start, size_t end);

// The box in picture pixels of four corners normalised to the region (origin bottom-left, y up):
// each clamped to 0..1; a coordinate that is not a number takes no part.
PixelBox to_pixels(const ::platform::Quad& corners, const veil::PixelRect& region);

}  // namespace look::ocr

namespace look::ocr::mac {

// The lines of the region, in the recognizer's order; an empty or out-of-picture region gives no
// lines without asking the recognizer.
std::expected<std::vector<OcrLine>, OcrError> recognize(const Picture& picture,
                                                        const veil::PixelRect& region);

}  // namespace look::ocr::mac
