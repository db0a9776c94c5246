#pragma once
// Helper routing of a new agent request, before any task exists: the helper the request
// describes is created, the helper it names is checked and named by its id, and a request that
// leaves the mode to the system (auto) gets one structured model call that chooses the mode and
// an existing or new helper. What comes back has a concrete mode, no brief, and no helper or the
// id of an active one. A routing call whose replies cannot be read settles the request as chat
// without computer control; that is no error.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "helpers/helpers.hpp"
#include "helpers/records/new_helper.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"
#include "records/agent_requests.hpp"

namespace helpers {

// The model's routing answer. Other keys are ignored.
struct RouteDecision {
  models::TaskMode mode = models::TaskMode::Auto;
  std::optional<std::string> helper_id;
  std::optional<NewHelper> new_helper;
  std::vector<std::string> welcome_messages;
  std::vector<std::string> starter_prompts;

  static models::json::Read<RouteDecision> from_json(const models::json::Value& v,
                                                     const std::string& path = {});
};

constexpr auto fields(models::json::Of<RouteDecision>) {
  namespace json = models::json;
  using R = RouteDecision;
  std::tuple members{
      json::required("mode", &R::mode),
      json::optional("helperId", &R::helper_id),
      json::optional("newHelper", &R::new_helper),
      json::defaulted("welcomeMessages", &R::welcome_messages).alias("introMessages"),
      json::defaulted("starterPrompts", &R::starter_prompts).alias("suggestedAsks"),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

// The "helper_route" response format of the routing request, built fresh.
models::json::Sorted route_format();

// The routing instructions, before the reply-language rule.
std::string routing_instructions();

// Routes one start request; `stop` abandons a model call in flight (the caller's time limit).
// A helper stored before a later step fails stays stored.
models::Result<models::StartAgent> route(const Helpers& service, models::StartAgent request,
                                         std::stop_token stop = {});

}  // namespace helpers
