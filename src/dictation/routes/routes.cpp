#include "dictation/routes/routes.hpp"

#include "app/app_state.hpp"
#include "dictation/cancel/cancel_request.hpp"
#include "dictation/dictation.hpp"
#include "dictation/requests.hpp"
#include "dictation/routes/edit_route.hpp"
#include "dictation/routes/history_routes.hpp"
#include "dictation/routes/learn_routes.hpp"
#include "dictation/routes/preferences_routes.hpp"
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

}  // namespace

app::Routes routes() {
  app::Routes r;
  // The table's order. Target and insert (before edit), paste-last, warm, keyboard, the lexicon,
  // sessions and recovery join it in their places as they are built.
  r.push_back(app::post_json<TranscribeRequest>(
      "/dictation/transcribe",
      [](app::AppState& state, const app::Incoming&, const TranscribeRequest& request) {
        return finished(transcribe(service(state), request));
      }));
  r.push_back(app::post_json<edit::EditRequest>(
      "/dictation/edit",
      [](app::AppState& state, const app::Incoming&, const edit::EditRequest& request) {
        return answer(voice_edit(service(state), request));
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
  r.push_back(app::post_json<Empty>("/dictation/learn/check",
                                    [](app::AppState& state, const app::Incoming&, const Empty&) {
                                      return Reply(answer(learn_check(service(state))));
                                    }));
  r.push_back(app::post_json<learn::Suggestion>(
      "/dictation/learn/accept",
      [](app::AppState& state, const app::Incoming&, const learn::Suggestion& suggestion) {
        return answer(learn_accept(service(state), suggestion));
      }));
  r.push_back(app::post_json<SuppressText>(
      "/dictation/learn/decline",
      [](app::AppState& state, const app::Incoming&, const SuppressText& request) {
        return answer(learn_decline(service(state), request));
      }));
  return r;
}

}  // namespace dictation::routes
