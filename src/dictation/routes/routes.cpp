#include "dictation/routes/routes.hpp"

#include "app/app_state.hpp"
#include "dictation/cancel/cancel_request.hpp"
#include "dictation/dictation.hpp"
#include "dictation/requests.hpp"
#include "dictation/routes/edit_route.hpp"
#include "dictation/routes/history_routes.hpp"
#include "dictation/routes/insert_routes.hpp"
#include "dictation/routes/keyboard_routes.hpp"
#include "dictation/routes/learn_routes.hpp"
#include "dictation/routes/lexicon_routes.hpp"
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

// A reply record as a JSON value, so that its members go out sorted by name.
template <class R>
Reply sorted(models::Result<R> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return answer(models::json::write<Sorted>(*result));
}

}  // namespace

app::Routes routes() {
  app::Routes r;
  // The table's order, every route of the dictation service.
  r.push_back(app::post_json<TranscribeRequest>(
      "/dictation/transcribe",
      [](app::AppState& state, const app::Incoming&, const TranscribeRequest& request) {
        return finished(transcribe(service(state), request));
      }));
  r.push_back(app::post_json<target::CaptureRequest>(
      "/dictation/target",
      [](app::AppState& state, const app::Incoming&, const target::CaptureRequest& request) {
        return sorted(capture_target(service(state), request));
      }));
  r.push_back(app::post_json<target::InsertRequest>(
      "/dictation/insert",
      [](app::AppState& state, const app::Incoming&, const target::InsertRequest& request) {
        return sorted(insert_text(service(state), request));
      }));
  r.push_back(app::post_json<edit::EditRequest>(
      "/dictation/edit",
      [](app::AppState& state, const app::Incoming&, const edit::EditRequest& request) {
        return answer(voice_edit(service(state), request));
      }));
  r.push_back(app::post_json<Empty>("/dictation/paste-last",
                                    [](app::AppState& state, const app::Incoming&, const Empty&) {
                                      return sorted(paste_last(service(state)));
                                    }));
  r.push_back(app::post_json<cancel::CancelRequest>(
      "/dictation/cancel",
      [](app::AppState& state, const app::Incoming&,
         const cancel::CancelRequest& request) -> Reply {
        const bool marked = TRY(service(state).cancel(request));
        return answer(Sorted{{"marked", marked}, {"ok", true}});
      }));
  r.push_back(app::post_json<Empty>("/dictation/warm",
                                    [](app::AppState& state, const app::Incoming&, const Empty&) {
                                      const bool warm = state.provider && warm_up(*state.provider);
                                      return Reply(answer(Sorted{{"warm", warm}}));
                                    }));
  r.push_back(app::get("/dictation/keyboard", [](app::AppState&, const app::Incoming&) {
    return Reply(answer(keyboard_advice()));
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
  r.push_back(app::get("/dictation/lexicon", [](app::AppState& state, const app::Incoming&) {
    return Reply(answer(lexicon_view(service(state).lexicon())));
  }));
  r.push_back(app::get("/dictation/lexicon/export", [](app::AppState& state, const app::Incoming&) {
    return Reply(answer(lexicon_export(service(state).lexicon())));
  }));
  r.push_back(app::post_json<lexicon::ImportRequest>(
      "/dictation/lexicon/import",
      [](app::AppState& state, const app::Incoming&, const lexicon::ImportRequest& request) {
        Dictation& d = service(state);
        return answer(import_lexicon(d.lexicon(), request, d.wall_ms()));
      }));
  r.push_back(app::post_json<Migrate>(
      "/dictation/lexicon/migrate",
      [](app::AppState& state, const app::Incoming&, const Migrate& request) {
        Dictation& d = service(state);
        return answer(migrate_lexicon(d.lexicon(), request, d.wall_ms()));
      }));
  r.push_back(app::post_json<TryText>(
      "/dictation/lexicon/try",
      [](app::AppState& state, const app::Incoming&, const TryText& request) {
        return answer(try_lexicon(service(state).lexicon(), request));
      }));
  r.push_back(app::post_json<SuppressText>(
      "/dictation/lexicon/suppress",
      [](app::AppState& state, const app::Incoming&, const SuppressText& request) {
        return answer(suppress_lexicon(service(state).lexicon(), request.text));
      }));
  r.push_back(app::post_json<AddWord>(
      "/dictation/lexicon/words/add",
      [](app::AppState& state, const app::Incoming&, const AddWord& request) {
        Dictation& d = service(state);
        return answer(add_word(d.lexicon(), request, d.wall_ms()));
      }));
  r.push_back(app::post_json<UpdateWord>(
      "/dictation/lexicon/words/update",
      [](app::AppState& state, const app::Incoming&, const UpdateWord& request) {
        return answer(update_word(service(state).lexicon(), request));
      }));
  r.push_back(app::post_json<Id>("/dictation/lexicon/words/remove",
                                 [](app::AppState& state, const app::Incoming&, const Id& request) {
                                   return answer(remove_word(service(state).lexicon(), request.id));
                                 }));
  r.push_back(
      app::post_json<AddFix>("/dictation/lexicon/fixes/add",
                             [](app::AppState& state, const app::Incoming&, const AddFix& request) {
                               Dictation& d = service(state);
                               return answer(add_fix(d.lexicon(), request, d.wall_ms()));
                             }));
  r.push_back(app::post_json<Id>("/dictation/lexicon/fixes/remove",
                                 [](app::AppState& state, const app::Incoming&, const Id& request) {
                                   return answer(remove_fix(service(state).lexicon(), request.id));
                                 }));
  r.push_back(app::post_json<AddPhrase>(
      "/dictation/lexicon/phrases/add",
      [](app::AppState& state, const app::Incoming&, const AddPhrase& request) {
        Dictation& d = service(state);
        return answer(add_phrase(d.lexicon(), request, d.wall_ms()));
      }));
  r.push_back(app::post_json<UpdatePhrase>(
      "/dictation/lexicon/phrases/update",
      [](app::AppState& state, const app::Incoming&, const UpdatePhrase& request) {
        return answer(update_phrase(service(state).lexicon(), request));
      }));
  r.push_back(app::post_json<Id>("/dictation/lexicon/phrases/remove",
                                 [](app::AppState& state, const app::Incoming&, const Id& request) {
                                   return answer(
                                       remove_phrase(service(state).lexicon(), request.id));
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
  r.push_back(app::post_json<session::StartRequest>(
      "/dictation/sessions",
      [](app::AppState& state, const app::Incoming&,
         const session::StartRequest& request) -> Reply {
        return answer(session_started(TRY(service(state).session_start(request))));
      }));
  r.push_back(app::post_json<SegmentRequest>(
      "/dictation/sessions/{id}/parts",
      [](app::AppState& state, const app::Incoming& incoming, const SegmentRequest& part) -> Reply {
        TRY_STATUS(
            service(state).session_part(incoming.param("id"), part.index, part.audio_base64));
        return answer(Sorted{{"accepted", true}});
      }));
  r.push_back(app::post_json<FinishRequest>(
      "/dictation/sessions/{id}/finish",
      [](app::AppState& state, const app::Incoming& incoming, const FinishRequest& request) {
        return finished(finish_session(service(state), incoming.param("id"), request));
      }));
  r.push_back(
      app::post_json<Empty>("/dictation/sessions/{id}/discard",
                            [](app::AppState& state, const app::Incoming& incoming, const Empty&) {
                              service(state).sessions().discard(incoming.param("id"));
                              return answer(Sorted{{"ok", true}});
                            }));
  r.push_back(app::get("/dictation/recovery", [](app::AppState& state, const app::Incoming&) {
    return Reply(answer(recovery_listing(service(state))));
  }));
  r.push_back(app::post_json<Empty>(
      "/dictation/recovery/{id}/transcribe",
      [](app::AppState& state, const app::Incoming& incoming, const Empty&) {
        return finished(transcribe_recovery(service(state), incoming.param("id")));
      }));
  r.push_back(
      app::post_json<Empty>("/dictation/recovery/{id}/discard",
                            [](app::AppState& state, const app::Incoming& incoming, const Empty&) {
                              service(state).sessions().remove(incoming.param("id"));
                              return answer(Sorted{{"ok", true}});
                            }));
  return r;
}

}  // namespace dictation::routes
