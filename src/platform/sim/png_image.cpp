/*
 * Converts between PNG bytes and packed RGB pictures, and cuts or fills such pictures in memory. A
 * picture holds three bytes per pixel, row after row without padding, so width times height times
 * 3 is the size of its buffer. Decoding, cropping and filling build that shape, and encoding
 * refuses a picture that breaks it. The functions share no state.
 */
#include "platform/sim/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace platform::sim {

namespace {

constexpr uint32_t kMaxSide = 16384;

}  // namespace

std::optional<RgbImage> decode_png(std::string_view bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  // The sides are checked before the pixel buffer is allocated: at the limit, 16384 x 16384 x 3 is
  // 805306368 bytes.
  if (img.width == 0 || img.height == 0 || img.width > kMaxSide || img.height > kMaxSide) {
    png_image_free(&img);
    return std::nullopt;
  }
  // This must follow the header read, which fills in the file's own format; the final read then
  // converts to RGB.
  img.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = img.width;
  out.height = img.height;
  out.pixels.resize(size_t{img.width} * img.height * 3);
  // A white background for transparent pixels, the way a screen shows an empty area.
  png_color background{255, 255, 255};
  if (!png_image_finish_read(&img, &background, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> encode_png(const RgbImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t{image.width} * image.height * 3)
    return std::nullopt;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = image.width;
  img.height = image.height;
  img.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // Without a buffer this call only measures the encoded size, which the second call needs.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
    return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
    return std::nullopt;
  out.resize(size);
  return out;
}

RgbImage crop(const RgbImage& image, int64_t x, int64_t y, int64_t width, int64_t height) {
  int64_t left = std::clamp<int64_t>(x, 0, image.width);
  int64_t top = std::clamp<int64_t>(y, 0, image.height);
  // The far edge comes from the unclipped x: x -10 and width 30 on a picture 100 wide give 0 to
  // 20, not 0 to 30.
  int64_t right = std::clamp<int64_t>(x + std::max<int64_t>(width, 0), 0, image.width);
  int64_t bottom = std::clamp<int64_t>(y + std::max<int64_t>(height, 0), 0, image.height);
  RgbImage out;
  if (right <= left || bottom <= top) return out;
  out.width = static_cast<uint32_t>(right - left);
  out.height = static_cast<uint32_t>(bottom - top);
  out.pixels.resize(size_t{out.width} * out.height * 3);
  for (int64_t row = 0; row < out.height; ++row) {
    const uint8_t* from = image.pixels.data() + ((top + row) * image.width + left) * 3;
    std::memcpy(out.pixels.data() + row * out.width * 3, from, size_t{out.width} * 3);
  }
  return out;
}

RgbImage solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t{width} * height * 3);
  for (size_t i = 0; i < out.pixels.size(); i += 3) {
    out.pixels[i] = r;
    out.pixels[i + 1] = g;
    out.pixels[i + 2] = b;
  }
  return out;
}

}  // namespace platform::sim
