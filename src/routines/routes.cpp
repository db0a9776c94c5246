#include "routines/routes.hpp"

#include <algorithm>

#include "agents/registry/registry.hpp"
#include "app/root_records.hpp"
#include "helpers/records/helper.hpp"
#include "provider/openai.hpp"
#include "routines/store/routines.hpp"
#include "routines/tick.hpp"
#include "storage/history_store.hpp"

namespace routines {

namespace {

namespace json = models::json;
using models::AppError;
using Reply = models::Result<http::Response>;

Reply view_reply(models::Result<Routine> routine) {
  if (!routine) return std::unexpected(std::move(routine).error());
  return http::Response::json(200, json::dump(RoutineView(std::move(*routine)).to_json()));
}

Reply list(const app::AppState& state) {
  json::Sorted routines = json::Sorted::array();
  for (const RoutineView& view : state.routines->list())
    routines.push_back(json::Sorted(view.to_json()));
  return app::answer(json::Sorted{{"routines", std::move(routines)}});
}

Reply run(app::AppState& state, std::string_view id) {
  if (!state.provider || !state.provider->key_present())
    return std::unexpected(AppError::unavailable(kNoRunKey));
  const uint64_t now = models::now_ms();
  TRY_STATUS(state.routines->run_now(id, now));
  (void)tick(state, now);
  return view_reply(state.routines->get(id));
}

}  // namespace

models::Result<Routine> create_checked(app::AppState& state, const CreateRoutine& record,
                                       uint64_t now) {
  const auto helpers = state.history->helpers();
  const bool active = std::ranges::any_of(
      helpers, [&](const helpers::Helper& h) { return h.id == record.helper_id && !h.archived; });
  if (!active) return std::unexpected(AppError::bad_request(kNoActiveHelper));
  if (record.task_id) {
    if (!state.agents) return std::unexpected(AppError::not_found(agents::kTaskNotFound));
    auto task = TRY(state.agents->get(*record.task_id));
    const models::AgentTask snapshot = task->snapshot();
    if (snapshot.helper_id != record.helper_id)
      return std::unexpected(AppError::bad_request(kOtherHelpersJob));
  }
  return state.routines->create(record, now);
}

app::Routes routes() {
  app::Routes r;
  r.push_back(app::get("/routines",
                       [](app::AppState& state, const app::Incoming&) { return list(state); }));
  r.push_back(app::post_json<CreateRoutine>(
      "/routines", [](app::AppState& state, const app::Incoming&, const CreateRoutine& record) {
        return view_reply(create_checked(state, record, models::now_ms()));
      }));
  r.push_back(app::post_json<UpdateRoutine>(
      "/routines/{id}/update",
      [](app::AppState& state, const app::Incoming& incoming, const UpdateRoutine& record) {
        return view_reply(state.routines->update(incoming.param("id"), record, models::now_ms()));
      }));
  r.push_back(app::post_json<PauseRoutine>(
      "/routines/{id}/pause",
      [](app::AppState& state, const app::Incoming& incoming, const PauseRoutine& record) {
        return view_reply(
            state.routines->set_paused(incoming.param("id"), record.paused, models::now_ms()));
      }));
  r.push_back(app::post_json<app::EmptyRequest>(
      "/routines/{id}/delete",
      [](app::AppState& state, const app::Incoming& incoming, const app::EmptyRequest&) -> Reply {
        TRY_STATUS(state.routines->remove(incoming.param("id")));
        return app::answer(json::Sorted{{"deleted", true}});
      }));
  r.push_back(app::post_json<app::EmptyRequest>(
      "/routines/{id}/run",
      [](app::AppState& state, const app::Incoming& incoming, const app::EmptyRequest&) {
        return run(state, incoming.param("id"));
      }));
  return r;
}

}  // namespace routines
