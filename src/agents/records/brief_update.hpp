#pragma once
// A change of a job's brief as the desktop app sends it: each member given replaces that part of
// the brief; an absent or null member keeps it.

#include <optional>
#include <string>
#include <vector>

#include "models/codec.hpp"

namespace agents::api {

struct BriefUpdate {
  std::optional<std::string> goal;
  std::optional<std::vector<std::string>> rules;
  std::optional<std::string> tone;

  static models::json::Read<BriefUpdate> from_json(const models::json::Value& v,
                                                   const std::string& path = {});

  bool operator==(const BriefUpdate&) const = default;
};

// Any subset of the three members, or an array of up to three in this order; any other member
// refuses the change.
constexpr auto fields(models::json::Of<BriefUpdate>) {
  namespace json = models::json;
  using R = BriefUpdate;
  std::tuple members{
      json::optional("goal", &R::goal),
      json::optional("rules", &R::rules),
      json::optional("tone", &R::tone),
  };
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("BriefUpdate");
}

}  // namespace agents::api
