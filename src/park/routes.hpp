#pragma once
// The routes of parked work: GET /park and POST /park/save, /park/restore, /park/remove and
// /park/forget, over the parks of the state.

#include <string>

#include "app/route.hpp"
#include "park/park.hpp"

namespace park {

struct RemoveRequest {
  std::string id;
  static json::Read<RemoveRequest> from_json(const json::Value& v, const std::string& path);
};

constexpr auto fields(json::Of<RemoveRequest>) {
  using R = RemoveRequest;
  std::tuple members{json::required("id", &R::id)};
  return json::record<R>(json::UnknownKeys::refuse, members).or_array("RemoveRequest");
}

app::Routes routes();

}  // namespace park
