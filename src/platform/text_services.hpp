#pragma once
// Text recognition of pictures and the spell checker's guesses.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/image.hpp"

namespace platform {

// A point normalised to the recognised region: 0 to 1 on each axis, origin at the region's
// bottom-left corner, y growing upwards.
struct NormalizedPoint {
  double x = 0;
  double y = 0;
  bool operator==(const NormalizedPoint&) const = default;
};

struct Quad {
  NormalizedPoint top_left, top_right, bottom_left, bottom_right;
  bool operator==(const Quad&) const = default;
};

// A region of a picture in pixels: left and top inclusive, right and bottom exclusive.
struct PixelRegion {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;
  uint32_t bottom = 0;
};

struct TextObservation {
  std::string text;
  Quad corners;
  // The box of a range of the text (UTF-16 units); empty when the recogniser cannot tell.
  std::function<std::optional<Quad>(TextRange range)> box_for_range;
};

enum class RecognitionError { unavailable, failed };

class TextRecognition {
 public:
  virtual ~TextRecognition() = default;
  // The lines of text in a region of the picture, in the recogniser's order (best candidate only).
  virtual std::expected<std::vector<TextObservation>, RecognitionError> recognize(
      const RgbImage& picture, PixelRegion region) = 0;
};

class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  virtual bool available() = 0;
  // The misspelled ranges of a text (UTF-16 units), in text order; none when the check fails.
  virtual std::optional<std::vector<TextRange>> check_spelling(std::string_view text) = 0;
  // Guesses for one range of the text; none when there is no list.
  virtual std::optional<std::vector<std::string>> guesses(std::string_view text,
                                                          TextRange range) = 0;
};

}  // namespace platform
