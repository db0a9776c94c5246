/*
 * Serves the one-way state to the desktop app and applies its decisions to doors, leases and
 * settings. Handlers fetch the shared OneWay object from the app state, check their input and turn
 * refusals into client errors. Revoking a lease reaches furthest: it also ends the matching door
 * access and may make a running task give up control.
 */
#include "oneway/api/routes.hpp"

#include "cancellation/cancellation.hpp"
#include "models/text.hpp"
#include "oneway/oneway.hpp"

namespace oneway::api {

namespace {

using models::Result;
using models::json::Sorted;

// Gives mutable access from a const state, because the constness covers the pointer and not the
// object behind it.
OneWay& one_way_of(const app::AppState& state) {
  return *state.one_way;
}

Sorted settings_view(const Settings& settings) {
  return Sorted{{"caution", settings.caution}, {"leaseMinutes", settings.lease_minutes}};
}

Result<http::Response> overview(app::AppState& state, const app::Incoming&) {
  OneWay& one_way = one_way_of(state);
  // Runs before leases and doors are collected, so the reply reflects the pruned state. The
  // callback reports a task's status, or nothing when that task is no longer live.
  one_way.prune([&](std::string_view task) -> std::optional<models::TaskStatus> {
    auto live = one_way.live_task(task);
    if (!live) return std::nullopt;
    return live->task.status;
  });
  const Settings settings = one_way.settings();
  // One reading of the clock picks the live leases and is sent as "now", so the client can compare
  // them with the same instant.
  const uint64_t now = models::now_ms();
  Sorted leases = Sorted::array();
  for (const auto& lease : one_way.leases().live(now)) leases.push_back(lease::view(lease));
  Sorted doors = Sorted::array();
  for (auto& door : one_way.doors().views()) doors.push_back(std::move(door));
  Sorted body = Sorted::object();
  body["caution"] = settings.caution;
  body["doors"] = std::move(doors);
  body["leaseChoices"] = kLeaseChoices;
  body["leaseMinutes"] = settings.lease_minutes;
  body["leases"] = std::move(leases);
  body["now"] = now;
  return app::answer(body);
}

// Some task other than `except` (all tasks when none) is driving the mouse and keyboard.
bool another_drives(const OneWay& one_way, const std::optional<std::string>& except) {
  for (const auto& task : one_way.live_tasks()) {
    if (!task.driving) continue;
    if (!except || task.id != *except) return true;
  }
  return false;
}

Result<http::Response> door_answer(app::AppState& state, const app::Incoming& incoming,
                                   const DoorRequest& request) {
  OneWay& one_way = one_way_of(state);
  door::Action action;
  if (request.action == "confirm") {
    action = door::Action::Confirm;
  } else if (request.action == "cancel") {
    action = door::Action::Cancel;
  } else if (request.action == "engage") {
    action = door::Action::Engage;
  } else {
    return std::unexpected(models::AppError::bad_request(kChooseAction));
  }
  // A missing text becomes empty, and a longer one is cut to its first 40 characters before the
  // door sees it.
  std::string typed(models::text::first_chars(request.typed.value_or(""), kTypedChars));
  // Just confirm is held back while another task drives the mouse and keyboard. The door's own
  // task is exempt, and engage and cancel pass through. This runs before the id format check, so a
  // busy keyboard is reported first.
  if (action == door::Action::Confirm &&
      another_drives(one_way, one_way.doors().task_of(incoming.param("id"))))
    return std::unexpected(models::AppError::conflict(kKeyboardBusy));
  auto door_id = TRY(id(incoming.param("id")));
  // act() returns a message when it refuses and nothing when it succeeds, so a value here means
  // conflict.
  if (auto refused = one_way.doors().act(door_id, action, typed))
    return std::unexpected(models::AppError::conflict(*refused));
  return app::answer(Sorted{{"ok", true}});
}

Result<http::Response> revoke(app::AppState& state, const app::Incoming& incoming) {
  auto lease_id = TRY(id(incoming.param("id")));
  OneWay& one_way = one_way_of(state);
  auto lease = one_way.leases().revoke(lease_id);
  if (!lease) return std::unexpected(models::AppError::not_found(kAccessEnded));
  // Connector access is identified by the lease's label, and other kinds by their scope, which may
  // be absent.
  const std::optional<std::string> place = lease->kind == lease::LeaseKind::Connector
                                               ? std::optional<std::string>(lease->label)
                                               : lease->scope;
  one_way.doors().end_access(lease->task_id, lease->kind, place);
  // Ending a drive lease does not by itself stop a task in mid-turn. Control is taken back just
  // when the task is live and is driving or holds the drive for its current turn.
  if (lease->kind == lease::LeaseKind::Drive) {
    if (auto live = one_way.live_task(lease->task_id)) {
      const models::AgentTask& task = live->task;
      if (task.driving || one_way.drive_held(task.id, task.turn_id))
        live->cancellation->yield_control("revoked");
    }
  }
  return app::answer(Sorted{{"revoked", lease::view(*lease)}});
}

Result<http::Response> change_settings(app::AppState& state, const app::Incoming&,
                                       const SettingsChange& change) {
  auto settings = TRY(one_way_of(state).change(change));
  return app::answer(settings_view(settings));
}

}  // namespace

models::json::Read<DoorRequest> DoorRequest::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<DoorRequest>(v, path);
}

// Returns an owned copy, so the result does not depend on the request text staying alive.
models::Result<std::string> id(std::string_view text) {
  if (!models::text::is_ascii_identifier(text, "-_", 1, 100))
    return std::unexpected(models::AppError::bad_request(kInvalidId));
  return std::string(text);
}

app::Routes routes() {
  app::Routes r;
  r.push_back(app::get("/oneway", overview));
  r.push_back(app::post_json<DoorRequest>("/oneway/doors/{id}", door_answer));
  // Revoking needs nothing but the path id, so this route is declared without a body.
  r.push_back(app::Route{"POST", "/oneway/leases/{id}/revoke", app::BodyKind::none, revoke});
  r.push_back(app::post_json<SettingsChange>("/oneway/settings", change_settings));
  return r;
}

}  // namespace oneway::api
