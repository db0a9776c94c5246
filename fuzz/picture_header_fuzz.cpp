// Pictures as screen reading takes them in: the size comes from the header before anything is
// decoded; a header claiming no pixels or more than 8,192 on a side is refused as a bad size;
// a picture that decodes has the header's size and exactly width x height x 3 bytes, and its
// JPEG reads back at the same size.
#include <cstdint>
#include <string_view>

#include "agents/records/picture_header.hpp"
#include "look/picture.hpp"
#include "property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto header = agents::attachment::read_picture_header(bytes);
  const auto decoded = look::picture::decode(bytes);
  if (!header) {
    fuzz::check(!decoded && decoded.error() == look::picture::DecodeError::not_a_picture,
                "bytes without a readable header are no picture");
    return 0;
  }
  const bool fits = header->width >= 1 && header->height >= 1 &&
                    header->width <= look::picture::kMaxSide &&
                    header->height <= look::picture::kMaxSide;
  if (!fits) {
    fuzz::check(!decoded && decoded.error() == look::picture::DecodeError::bad_size,
                "a header out of bounds is a bad size, refused before decoding");
    return 0;
  }
  if (!decoded) {
    fuzz::check(decoded.error() == look::picture::DecodeError::not_a_picture,
                "a header in bounds is never a bad size");
    return 0;
  }
  fuzz::check(decoded->width == header->width && decoded->height == header->height,
              "a decoded picture has its header's size");
  fuzz::check(decoded->pixels.size() == size_t{decoded->width} * decoded->height * 3,
              "a decoded picture holds three bytes a pixel");
  if (size_t{decoded->width} * decoded->height <= 512 * 512) {
    const auto jpeg = look::picture::encode_jpeg(*decoded, 85);
    fuzz::check(jpeg.has_value(), "a decoded picture encodes");
    const auto again = look::picture::decode(*jpeg);
    fuzz::check(again && again->width == decoded->width && again->height == decoded->height,
                "its JPEG reads back at the same size");
  }
  return 0;
}
