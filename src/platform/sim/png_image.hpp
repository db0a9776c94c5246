#pragma once
// PNG reading and writing for the simulated screen, and cropping of decoded pictures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image.hpp"

namespace platform::sim {

// Any PNG the library reads (palette, grey, 16-bit and alpha are turned into 8-bit RGB; alpha is
// dropped). None when the bytes are not a readable PNG or the picture is larger than 16384 pixels
// on a side.
std::optional<RgbImage> decode_png(std::string_view bytes);

// An 8-bit RGB PNG; none when the picture is empty or malformed.
std::optional<std::string> encode_png(const RgbImage& image);

// The part of the picture inside the pixel rectangle, clipped to the picture.
RgbImage crop(const RgbImage& image, int64_t x, int64_t y, int64_t width, int64_t height);

// A picture of one colour.
RgbImage solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

}  // namespace platform::sim
