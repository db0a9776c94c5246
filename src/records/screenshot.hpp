#pragma once
// A picture of the screen sent with a request, with up to three close-ups of marked regions.
// The check reads only the picture headers; pixels are never decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace models {

// A rectangle in screenshot pixels. All members required.
struct ScreenRegion {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  static json::Read<ScreenRegion> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const ScreenRegion&) const = default;
};

// One close-up of a marked region. All members required.
struct ScreenFocusImage {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  ScreenRegion source_bounds;

  static json::Read<ScreenFocusImage> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const ScreenFocusImage&) const = default;
};

// Read from request bodies (unknown members refused) or built by the runtime; never written.
struct Screenshot {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<ScreenFocusImage> focus_images;  // may be absent, not null
  std::optional<std::string> context;          // may be null

  static json::Read<Screenshot> from_json(const json::Value& v, const std::string& path = {});

  // The context, the picture, then each close-up in order; the first failure as a 400 error.
  Status validate() const;

  bool operator==(const Screenshot&) const = default;
};

// The decoded size in bytes of a PNG or JPEG data URL whose header states `width` x `height`, or
// the 400 error of the first rule it breaks.
Result<size_t> decoded_picture_len(std::string_view data_url, uint32_t width, uint32_t height);

}  // namespace models
