/*
 * Turns HTTP requests about agent tasks into calls on the task registry held by the app state and
 * answers with JSON. Two functions build the route tables; each route's lambda takes the path
 * parameters and the parsed body and passes them on, and no state is kept here between requests.
 * Handlers return a Result, so an error from the registry or the history travels up unchanged in
 * place of a response.
 */
#include "agents/routes/routes.hpp"

#include <algorithm>

#include "agents/registry/registry.hpp"
#include "agents/routes/helper_routing.hpp"
#include "artifacts/artifact_rules.hpp"
#include "artifacts/artifact_summary.hpp"

namespace agents::routes {

namespace {

namespace json = models::json;
using Reply = models::Result<http::Response>;

// A const state still gives a mutable registry, because constness does not pass through the
// pointer. The pointer must be set before a route runs, as nothing here checks it.
Agents& registry(const app::AppState& state) {
  return *state.agents;
}

// 202 for a route that starts or continues a run, 200 for the others.
Reply task_reply(uint16_t status, models::Result<models::AgentTask> task) {
  // The status applies to success alone: a failed start with 202 passed in still returns the
  // error.
  if (!task) return std::unexpected(std::move(task).error());
  return http::Response::json(status, json::dump(task->to_json()));
}

Reply list(const app::AppState& state) {
  // Built as an array up front, so with no tasks the body still holds an empty list under
  // "agents".
  json::Value tasks = json::Value::array();
  for (const auto& task : registry(state).list()) tasks.push_back(task.to_json());
  json::Value body = json::Value::object();
  body["agents"] = std::move(tasks);
  return http::Response::json(200, json::dump(body));
}

Reply start(const app::AppState& state, models::StartAgent request, const RouteOptions& options) {
  // Routing comes first and may fail; TRY then returns its error and no task is started.
  models::StartAgent routed = TRY(route_within(state, std::move(request), options));
  return task_reply(202, registry(state).start_handed_off(routed, std::nullopt));
}

Reply one(const app::AppState& state, std::string_view id) {
  auto record = TRY(registry(state).get(id));
  // The snapshot is a copy made under the record's lock, so the JSON shows one consistent state
  // even while a run is changing the task.
  return task_reply(200, record->snapshot());
}

// Only the task's own files are reachable through its id, even when its helper has others.
Reply artifact(const app::AppState& state, std::string_view id, std::string_view artifact_id) {
  auto record = TRY(registry(state).get(id));
  const models::AgentTask task = record->snapshot();
  // The iterator points into the local copy `task`, which therefore has to live until the reply is
  // built.
  auto found = std::ranges::find(task.artifacts, artifact_id, &artifacts::ArtifactSummary::id);
  if (found == task.artifacts.end()) return std::unexpected(artifacts::missing());
  // The helper id comes from the task's own entry, not from the request, so a caller cannot choose
  // whose files are read.
  std::string content = TRY(registry(state).history()->read_artifact(found->helper_id, found->id));
  json::Value body = json::Value::object();
  body["artifact"] = found->to_json();
  body["content"] = std::move(content);
  return http::Response::json(200, json::dump(body));
}

Reply cancel(const app::AppState& state, std::string_view id, const models::CancelAgent& body) {
  auto record = TRY(registry(state).get(id));
  // With no turn id, whichever turn is current gets cancelled; with one that is not the current
  // turn, cancel_for_turn gives a conflict. The view points into `body`, which outlives the call.
  std::optional<std::string_view> turn;
  if (body.turn_id) turn = *body.turn_id;
  return task_reply(200, record->cancel_for_turn(turn));
}

}  // namespace

app::Routes task_routes(RouteOptions options) {
  app::Routes r;
  r.push_back(
      app::get("/agents", [](app::AppState& state, const app::Incoming&) { return list(state); }));
  // The options are captured by copy because the handler runs long after this function's parameter
  // is gone.
  r.push_back(app::post_json<models::StartAgent>(
      "/agents", [options](app::AppState& state, const app::Incoming&, models::StartAgent request) {
        return start(state, std::move(request), options);
      }));
  r.push_back(app::get("/agents/{id}", [](app::AppState& state, const app::Incoming& incoming) {
    return one(state, incoming.param("id"));
  }));
  r.push_back(app::get("/agents/{id}/artifacts/{artifact_id}", [](app::AppState& state,
                                                                  const app::Incoming& incoming) {
    return artifact(state, incoming.param("id"), incoming.param("artifact_id"));
  }));
  return r;
}

app::Routes reply_routes() {
  app::Routes r;
  r.push_back(app::post_json<models::CancelAgent>(
      "/agents/{id}/cancel",
      [](app::AppState& state, const app::Incoming& incoming, const models::CancelAgent& body) {
        return cancel(state, incoming.param("id"), body);
      }));
  r.push_back(app::post_json<models::FollowupAgent>(
      "/agents/{id}/followup",
      [](app::AppState& state, const app::Incoming& incoming, const models::FollowupAgent& body) {
        return task_reply(202, registry(state).continue_task(incoming.param("id"), body,
                                                             std::nullopt, std::nullopt));
      }));
  r.push_back(app::post_json<models::AnswerAgent>(
      "/agents/{id}/answer",
      [](app::AppState& state, const app::Incoming& incoming, const models::AnswerAgent& body) {
        return task_reply(202, registry(state).answer(incoming.param("id"), body));
      }));
  return r;
}

}  // namespace agents::routes
