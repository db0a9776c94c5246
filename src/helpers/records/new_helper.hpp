#pragma once
// The brief of a helper to create: the body of a helper creation and the `newHelper` of a start
// request.

#include <string>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace helpers {

struct NewHelper {
  std::string name;
  std::string role;
  std::string description;

  static models::json::Read<NewHelper> from_json(const models::json::Value& v,
                                                 const std::string& path = {});
  models::json::Value to_json() const;

  // name not blank and at most 60 characters, role not blank and at most 160 characters,
  // description not blank and at most 2,000 bytes.
  models::Status validate() const;

  bool operator==(const NewHelper&) const = default;
};

// All three members required; any other member refused.
constexpr auto fields(models::json::Of<NewHelper>) {
  namespace json = models::json;
  using R = NewHelper;
  std::tuple members{
      json::required("name", &R::name),
      json::required("role", &R::role),
      json::required("description", &R::description),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace helpers
