#pragma once
// A picture the user attached to a start or follow-up request.

#include <cstdint>
#include <string>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace agents::attachment {

struct AttachedImage {
  std::string data_url;
  uint32_t width = 0;
  uint32_t height = 0;

  static models::json::Read<AttachedImage> from_json(const models::json::Value& v,
                                                     const std::string& path = {});

  // A PNG or JPEG data URL of at most 8 MiB whose header states the given size.
  models::Status validate() const;

  bool operator==(const AttachedImage&) const = default;
};

// All three members required; any other member refused.
constexpr auto fields(models::json::Of<AttachedImage>) {
  namespace json = models::json;
  using R = AttachedImage;
  std::tuple members{
      json::required("dataUrl", &R::data_url),
      json::required("width", &R::width),
      json::required("height", &R::height),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace agents::attachment
