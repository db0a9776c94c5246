#pragma once
// The body of POST /desktop/snap: a screen point and an optional target description. Unknown
// members are refused; an array of the values in field order reads the same.

#include <string>

#include "models/codec.hpp"

namespace desktop::snap {

struct SnapRequest {
  double x = 0;
  double y = 0;
  std::string target;  // empty when absent
  static models::json::Read<SnapRequest> from_json(const models::json::Value& v,
                                                   const std::string& path);
};

constexpr auto fields(models::json::Of<SnapRequest>) {
  namespace json = models::json;
  using R = SnapRequest;
  std::tuple members{
      json::required("x", &R::x),
      json::required("y", &R::y),
      json::defaulted("target", &R::target),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("SnapRequest");
}

}  // namespace desktop::snap
