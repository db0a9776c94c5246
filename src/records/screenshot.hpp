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
#include "models/codec.hpp"

namespace models {

// A rectangle in screenshot pixels.
struct ScreenRegion {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  static json::Read<ScreenRegion> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const ScreenRegion&) const = default;
};

constexpr auto fields(json::Of<ScreenRegion>) {
  using R = ScreenRegion;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::required("width", &R::width),
      json::required("height", &R::height),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// One close-up of a marked region.
struct ScreenFocusImage {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  ScreenRegion source_bounds;

  static json::Read<ScreenFocusImage> from_json(const json::Value& v, const std::string& path = {});
  bool operator==(const ScreenFocusImage&) const = default;
};

constexpr auto fields(json::Of<ScreenFocusImage>) {
  using R = ScreenFocusImage;
  std::tuple members{
      json::required("dataUrl", &R::data_url),
      json::required("width", &R::width),
      json::required("height", &R::height),
      json::required("sourceBounds", &R::source_bounds),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// Read from request bodies or built by the runtime; never written.
struct Screenshot {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<ScreenFocusImage> focus_images;
  std::optional<std::string> context;

  static json::Read<Screenshot> from_json(const json::Value& v, const std::string& path = {});

  // The context, the picture, then each close-up in order; the first failure as a 400 error.
  Status validate() const;

  bool operator==(const Screenshot&) const = default;
};

// Unknown members refused.
constexpr auto fields(json::Of<Screenshot>) {
  using R = Screenshot;
  std::tuple members{
      json::required("dataUrl", &R::data_url),
      json::required("width", &R::width),
      json::required("height", &R::height),
      json::defaulted("focusImages", &R::focus_images),  // may be absent, not null
      json::optional("context", &R::context),            // may be null
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The decoded size in bytes of a PNG or JPEG data URL whose header states `width` x `height`, or
// the 400 error of the first rule it breaks.
Result<size_t> decoded_picture_len(std::string_view data_url, uint32_t width, uint32_t height);

}  // namespace models
