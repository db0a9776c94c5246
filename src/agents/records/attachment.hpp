#pragma once
// A picture the user attached to a start or follow-up request.

#include <cstdint>
#include <string>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace agents::attachment {

// All three members required; any other member refused.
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

}  // namespace agents::attachment
