#pragma once
// A decoded picture: 8-bit RGB, rows top first, each row exactly width x 3 bytes.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"

namespace platform {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  // The part of the screen the picture shows, in points, when its maker knows it: the window
  // server's picture of an area, or a capture whose geometry came with it. The pixels need not
  // stay as they were taken (a veil paints over them) nor at the scale they were taken (the
  // picture may be scaled down): the area still tells where each pixel lies on the screen, which
  // is how the simulated desktop's text recognition places what it reads.
  std::optional<Rect> area = std::nullopt;
  bool operator==(const RgbImage&) const = default;
};

}  // namespace platform
