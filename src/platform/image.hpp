#pragma once
// A decoded picture: 8-bit RGB, rows top first, each row exactly width x 3 bytes.

#include <cstdint>
#include <vector>

namespace platform {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const RgbImage&) const = default;
};

}  // namespace platform
