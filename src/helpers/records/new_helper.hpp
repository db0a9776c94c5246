#pragma once
// The brief of a helper to create: the body of a helper creation and the `newHelper` of a start
// request.

#include <string>

#include "models/app_error.hpp"
#include "models/json.hpp"

namespace helpers {

// All three members required; any other member refused.
struct NewHelper {
  std::string name;
  std::string role;
  std::string description;

  static models::json::Read<NewHelper> from_json(const models::json::Value& v,
                                                 const std::string& path = {});
  // {name, role, description}, in that order.
  models::json::Value to_json() const;

  // name not blank and at most 60 characters, role not blank and at most 160 characters,
  // description not blank and at most 2,000 bytes.
  models::Status validate() const;

  bool operator==(const NewHelper&) const = default;
};

}  // namespace helpers
