/*
 * Answers the desktop app's requests to list drives, switch the pause setting, and resume or stop
 * a task. The handlers keep nothing themselves: they act on the task registry and the drive pause
 * held by the application state, and wrap the outcome in a JSON object with status 200. For a
 * single task, a registry answer of false becomes a conflict with a fixed text, while a registry
 * error is passed on as it is.
 */
#include "agents/drive_pause/routes/routes.hpp"

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/registry/registry.hpp"
#include "app/root_records.hpp"

namespace agents::drive_pause {

namespace {

namespace json = models::json;
using Reply = models::Result<http::Response>;
using Empty = app::EmptyRequest;

Reply object(std::string_view key, json::Value value) {
  json::Value body = json::Value::object();
  body[std::string(key)] = std::move(value);
  return http::Response::json(200, json::dump(body));
}

Reply list(const app::AppState& state) {
  json::Value drives = json::Value::array();
  // The rows and the setting are two separate reads, so a change between them can show in one and
  // not in the other.
  for (const auto& row : state.agents->drives()) drives.push_back(json::write(row));
  // An assembled answer: its keys in byte order; each row keeps its own field order.
  json::Value body = json::Value::object();
  body["drives"] = std::move(drives);
  body["pauseOnInput"] = state.drive_pause->pause_on_input();
  return http::Response::json(200, json::dump(body));
}

Reply settings(const app::AppState& state, const SettingsRequest& request) {
  state.drive_pause->set_pause_on_input(request.pause_on_input);
  // Replies with the value read back from the pause, not with the request's own.
  return object("pauseOnInput", state.drive_pause->pause_on_input());
}

Reply resume(const app::AppState& state, std::string_view id) {
  if (!valid_id(id)) return std::unexpected(models::AppError::bad_request(kInvalidJob));
  // Success means the request was accepted, not that the task drives again: the hold takes a
  // resume on a later pass and then still waits for the hands to rest.
  if (!TRY(state.agents->resume_drive(id)))
    return std::unexpected(models::AppError::conflict(kNotPaused));
  return object("resumed", true);
}

Reply stop(const app::AppState& state, std::string_view id) {
  if (!valid_id(id)) return std::unexpected(models::AppError::bad_request(kInvalidJob));
  // The id is checked first, so a malformed one gets a bad request and only a well-formed one can
  // get the conflict.
  if (!TRY(state.agents->stop_drive(id))) {
    return std::unexpected(models::AppError::conflict(kNotUsingComputer));
  }
  return object("stopped", true);
}

}  // namespace

json::Read<SettingsRequest> SettingsRequest::from_json(const json::Value& v,
                                                       const std::string& path) {
  // The record's field table decides what is accepted: "pauseOnInput" is required and unknown keys
  // are refused.
  return json::read_record<SettingsRequest>(v, path);
}

app::Routes routes() {
  app::Routes r;
  r.push_back(app::get("/desktop/drive",
                       [](app::AppState& state, const app::Incoming&) { return list(state); }));
  r.push_back(app::post_json<SettingsRequest>(
      "/desktop/drive/settings", [](app::AppState& state, const app::Incoming&,
                                    SettingsRequest body) { return settings(state, body); }));
  r.push_back(app::post_json<Empty>("/desktop/drive/{id}/resume",
                                    [](app::AppState& state, const app::Incoming& incoming, Empty) {
                                      // The name given to param must match the "{id}" in the path
                                      // above.
                                      return resume(state, incoming.param("id"));
                                    }));
  r.push_back(app::post_json<Empty>("/desktop/drive/{id}/stop",
                                    [](app::AppState& state, const app::Incoming& incoming, Empty) {
                                      return stop(state, incoming.param("id"));
                                    }));
  return r;
}

app::Route takeover_stop_route() {
  return app::post_json<Empty>("/desktop/takeover/stop",
                               [](app::AppState& state, const app::Incoming&, Empty) {
                                 // No id is involved and there is no conflict answer: the
                                 // registry's result itself becomes the value of "stopped", with
                                 // status 200.
                                 return object("stopped", state.agents->stop_driving());
                               });
}

}  // namespace agents::drive_pause
