#include "dictation/routes/routes.hpp"

#include "app/app_state.hpp"
#include "dictation/cancel/cancel_request.hpp"
#include "dictation/dictation.hpp"
#include "dictation/requests.hpp"
#include "dictation/routes/history_routes.hpp"
#include "dictation/routes/preferences_routes.hpp"
#include "dictation/routes/recovery_routes.hpp"
#include "dictation/routes/session_routes.hpp"
#include "dictation/routes/transcribe_route.hpp"

namespace dictation::routes {

namespace {

using app::answer;
using models::json::Sorted;
using Reply = models::Result<http::Response>;

Dictation& service(const app::AppState& state) {
  return *state.dictation;
}

Reply finished(models::Result<Finished> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return answer(result->to_json());
}

// The {id} of the path; the router matches only a non-empty segment.
std::string_view path_id(const app::Incoming& incoming) {
  const std::string* id = incoming.params.find("id");
  return id ? std::string_view(*id) : std::string_view{};
}

}  // namespace

app::Routes routes() {
  app::Routes r;
  // The table's order. Target, insert, edit, paste-last, warm, keyboard, the lexicon and learning
  // join it in their places as they are built.
  r.push_back(app::post_json<TranscribeRequest>(
      "/dictation/transcribe",
      [](app::AppState& state, const app::Incoming&, const TranscribeRequest& request) {
        return finished(transcribe(service(state), request));
      }));
  r.push_back(app::post_json<cancel::CancelRequest>(
      "/dictation/cancel",
      [](app::AppState& state, const app::Incoming&,
         const cancel::CancelRequest& request) -> Reply {
        const bool marked = TRY(service(state).cancel(request));
        return answer(Sorted{{"marked", marked}, {"ok", true}});
      }));
  r.push_back(app::get("/dictation/preferences", [](app::AppState& state, const app::Incoming&) {
    return Reply(answer(preferences_reply(service(state).prefs())));
  }));
  r.push_back(app::post_json<prefs::PreferencesPatch>(
      "/dictation/preferences",
      [](app::AppState& state, const app::Incoming&, const prefs::PreferencesPatch& patch) {
        Dictation& d = service(state);
        return answer(update_preferences(d.prefs(), d.history(), patch, d.wall_ms()));
      }));
  r.push_back(app::get_query<HistoryQuery>(
      "/dictation/history",
      [](app::AppState& state, const app::Incoming&, const HistoryQuery& query) {
        Dictation& d = service(state);
        return Reply(answer(history_listing(d.history(), d.prefs(), query, d.wall_ms())));
      }));
  r.push_back(app::post_json<Id>("/dictation/history/delete",
                                 [](app::AppState& state, const app::Incoming&, const Id& request) {
                                   return answer(
                                       delete_history(service(state).history(), request.id));
                                 }));
  r.push_back(app::post_json<Empty>("/dictation/history/clear",
                                    [](app::AppState& state, const app::Incoming&, const Empty&) {
                                      return answer(clear_history(service(state).history()));
                                    }));
  r.push_back(app::post_json<session::StartRequest>(
      "/dictation/sessions",
      [](app::AppState& state, const app::Incoming&,
         const session::StartRequest& request) -> Reply {
        return answer(session_started(TRY(service(state).session_start(request))));
      }));
  r.push_back(app::post_json<SegmentRequest>(
      "/dictation/sessions/{id}/parts",
      [](app::AppState& state, const app::Incoming& incoming, const SegmentRequest& part) -> Reply {
        TRY_STATUS(service(state).session_part(path_id(incoming), part.index, part.audio_base64));
        return answer(Sorted{{"accepted", true}});
      }));
  r.push_back(app::post_json<FinishRequest>(
      "/dictation/sessions/{id}/finish",
      [](app::AppState& state, const app::Incoming& incoming, const FinishRequest& request) {
        return finished(finish_session(service(state), path_id(incoming), request));
      }));
  r.push_back(
      app::post_json<Empty>("/dictation/sessions/{id}/discard",
                            [](app::AppState& state, const app::Incoming& incoming, const Empty&) {
                              service(state).sessions().discard(path_id(incoming));
                              return answer(Sorted{{"ok", true}});
                            }));
  r.push_back(app::get("/dictation/recovery", [](app::AppState& state, const app::Incoming&) {
    return Reply(answer(recovery_listing(service(state))));
  }));
  r.push_back(app::post_json<Empty>(
      "/dictation/recovery/{id}/transcribe",
      [](app::AppState& state, const app::Incoming& incoming, const Empty&) {
        return finished(transcribe_recovery(service(state), path_id(incoming)));
      }));
  r.push_back(
      app::post_json<Empty>("/dictation/recovery/{id}/discard",
                            [](app::AppState& state, const app::Incoming& incoming, const Empty&) {
                              service(state).sessions().remove(path_id(incoming));
                              return answer(Sorted{{"ok", true}});
                            }));
  return r;
}

}  // namespace dictation::routes
