/*
 * Binds the HTTP paths of the dictation service to handlers and gathers them into one table. A
 * handler typically takes the service from the app state, passes the typed request to a plain
 * route function or a service method, and wraps the outcome as a Reply. Errors travel back inside
 * that Reply, and the handlers keep no state between calls. Where a store needs the time, the
 * handler passes the service's wall clock, which keeps the functions below it free of a clock of
 * their own.
 */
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

// Dereferences without a check, so the state must hold a dictation service before a handler that
// calls this runs.
Dictation& service(const app::AppState& state) {
  return *state.dictation;
}

// Shared by direct transcription, session finish and recovery, so the three roads to a finished
// dictation answer in one shape. It uses the record's own to_json, not the generic writer.
Reply finished(models::Result<Finished> result) {
  if (!result) return std::unexpected(std::move(result).error());
  return answer(result->to_json());
}

// A reply record as a JSON value, so that its members go out sorted by name.
template <class R>
Reply sorted(models::Result<R> result) {
  // An error leaves here before the record is touched; dereferencing a failed result would be
  // undefined behaviour.
  if (!result) return std::unexpected(std::move(result).error());
  return answer(models::json::write<Sorted>(*result));
}

// The voice road: transcription, the target and its insertion, the voice edit, and the
// service's own switches.

Reply transcribe_route(app::AppState& state, const app::Incoming&,
                       const TranscribeRequest& request) {
  return finished(transcribe(service(state), request));
}

// The target worker drops the capture or insert of a caller that went away before its turn.
Reply capture_route(app::AppState& state, const app::Incoming& incoming,
                    const target::CaptureRequest& request) {
  return sorted(capture_target(service(state), request, incoming.request.caller_gone));
}

Reply insert_route(app::AppState& state, const app::Incoming& incoming,
                   const target::InsertRequest& request) {
  return sorted(insert_text(service(state), request, incoming.request.caller_gone));
}

Reply edit_route(app::AppState& state, const app::Incoming&, const edit::EditRequest& request) {
  // The result of voice_edit goes to answer directly, without the sorted helper that the target
  // routes use.
  return answer(voice_edit(service(state), request));
}

Reply paste_route(app::AppState& state, const app::Incoming& incoming, const Empty&) {
  // Passes the same caller_gone flag as capture and insert, since pasting also acts on behalf of a
  // caller who may have left.
  return sorted(paste_last(service(state), incoming.request.caller_gone));
}

Reply cancel_route(app::AppState& state, const app::Incoming&,
                   const cancel::CancelRequest& request) {
  // An error from cancel returns at once. Otherwise the reply says ok even when marked is false,
  // so a client has to read marked to learn whether the cancel took hold.
  const bool marked = TRY(service(state).cancel(request));
  return answer(Sorted{{"marked", marked}, {"ok", true}});
}

Reply warm_route(app::AppState& state, const app::Incoming&, const Empty&) {
  // Without a provider the right side is not evaluated, and the reply is warm false, not an error.
  // With one, the call uses the default limit of 4,000 ms.
  const bool warmed = state.provider && warm_up(*state.provider);
  return answer(Sorted{{"warm", warmed}});
}

// The one voice handler that needs neither the state nor the request, because the advice depends
// on the Mac's setting alone.
Reply keyboard_route(app::AppState&, const app::Incoming&) {
  return answer(keyboard_advice());
}

// The type in angle brackets is the record the body is read into and must fit the handler's third
// parameter. Routes that need no input name Empty.
app::Routes voice_routes() {
  return {
      app::post_json<TranscribeRequest>("/dictation/transcribe", transcribe_route),
      app::post_json<target::CaptureRequest>("/dictation/target", capture_route),
      app::post_json<target::InsertRequest>("/dictation/insert", insert_route),
      app::post_json<edit::EditRequest>("/dictation/edit", edit_route),
      app::post_json<Empty>("/dictation/paste-last", paste_route),
      app::post_json<cancel::CancelRequest>("/dictation/cancel", cancel_route),
      app::post_json<Empty>("/dictation/warm", warm_route),
      app::get("/dictation/keyboard", keyboard_route),
  };
}

Reply preferences_route(app::AppState& state, const app::Incoming&) {
  return answer(preferences_reply(service(state).prefs()));
}

Reply set_preferences_route(app::AppState& state, const app::Incoming&,
                            const prefs::PreferencesPatch& patch) {
  // Both stores come from the same service, so the history that is pruned belongs to the
  // preferences that were just changed.
  Dictation& d = service(state);
  return answer(update_preferences(d.prefs(), d.history(), patch, d.wall_ms()));
}

// The same path stands here twice, once for reading and once for changing; the method tells them
// apart.
app::Routes preference_routes() {
  return {
      app::get("/dictation/preferences", preferences_route),
      app::post_json<prefs::PreferencesPatch>("/dictation/preferences", set_preferences_route),
  };
}

// The lexicon: its views, its exchange with the desktop app, and its words, fixes and phrases.

Reply lexicon_route(app::AppState& state, const app::Incoming&) {
  return answer(lexicon_view(service(state).lexicon()));
}

Reply export_route(app::AppState& state, const app::Incoming&) {
  return answer(lexicon_export(service(state).lexicon()));
}

Reply import_route(app::AppState& state, const app::Incoming&,
                   const lexicon::ImportRequest& request) {
  Dictation& d = service(state);
  // The wall clock is read once here, so the whole import runs under a single time.
  return answer(import_lexicon(d.lexicon(), request, d.wall_ms()));
}

Reply migrate_route(app::AppState& state, const app::Incoming&, const Migrate& request) {
  Dictation& d = service(state);
  return answer(migrate_lexicon(d.lexicon(), request, d.wall_ms()));
}

Reply try_route(app::AppState& state, const app::Incoming&, const TryText& request) {
  // Takes no wall time and sees the store as const, so a try-out cannot add or change entries.
  return answer(try_lexicon(service(state).lexicon(), request));
}

Reply suppress_route(app::AppState& state, const app::Incoming&, const SuppressText& request) {
  // Ends in the same store call as declining a learning suggestion, so both routes fill one
  // suppressed list.
  return answer(suppress_lexicon(service(state).lexicon(), request.text));
}

Reply word_add_route(app::AppState& state, const app::Incoming&, const AddWord& request) {
  Dictation& d = service(state);
  return answer(add_word(d.lexicon(), request, d.wall_ms()));
}

Reply word_update_route(app::AppState& state, const app::Incoming&, const UpdateWord& request) {
  // Updates take no time, unlike additions: the store is given only the id and the members to
  // change.
  return answer(update_word(service(state).lexicon(), request));
}

Reply word_remove_route(app::AppState& state, const app::Incoming&, const Id& request) {
  // The id comes from the JSON body; the lexicon paths have no placeholder to read it from.
  return answer(remove_word(service(state).lexicon(), request.id));
}

Reply fix_add_route(app::AppState& state, const app::Incoming&, const AddFix& request) {
  Dictation& d = service(state);
  return answer(add_fix(d.lexicon(), request, d.wall_ms()));
}

Reply fix_remove_route(app::AppState& state, const app::Incoming&, const Id& request) {
  // Fixes have add and remove routes but no update route, so a client changes one by removing it
  // and adding another.
  return answer(remove_fix(service(state).lexicon(), request.id));
}

Reply phrase_add_route(app::AppState& state, const app::Incoming&, const AddPhrase& request) {
  Dictation& d = service(state);
  return answer(add_phrase(d.lexicon(), request, d.wall_ms()));
}

Reply phrase_update_route(app::AppState& state, const app::Incoming&, const UpdatePhrase& request) {
  return answer(update_phrase(service(state).lexicon(), request));
}

Reply phrase_remove_route(app::AppState& state, const app::Incoming&, const Id& request) {
  return answer(remove_phrase(service(state).lexicon(), request.id));
}

// Reads are GET and changes are POST. The try-out changes nothing but is a POST too, because its
// text travels in the body.
app::Routes lexicon_routes() {
  return {
      app::get("/dictation/lexicon", lexicon_route),
      app::get("/dictation/lexicon/export", export_route),
      app::post_json<lexicon::ImportRequest>("/dictation/lexicon/import", import_route),
      app::post_json<Migrate>("/dictation/lexicon/migrate", migrate_route),
      app::post_json<TryText>("/dictation/lexicon/try", try_route),
      app::post_json<SuppressText>("/dictation/lexicon/suppress", suppress_route),
      app::post_json<AddWord>("/dictation/lexicon/words/add", word_add_route),
      app::post_json<UpdateWord>("/dictation/lexicon/words/update", word_update_route),
      app::post_json<Id>("/dictation/lexicon/words/remove", word_remove_route),
      app::post_json<AddFix>("/dictation/lexicon/fixes/add", fix_add_route),
      app::post_json<Id>("/dictation/lexicon/fixes/remove", fix_remove_route),
      app::post_json<AddPhrase>("/dictation/lexicon/phrases/add", phrase_add_route),
      app::post_json<UpdatePhrase>("/dictation/lexicon/phrases/update", phrase_update_route),
      app::post_json<Id>("/dictation/lexicon/phrases/remove", phrase_remove_route),
  };
}

// The history of dictations, and learning from what the user changed after an insertion.

Reply history_route(app::AppState& state, const app::Incoming&, const HistoryQuery& query) {
  Dictation& d = service(state);
  // The listing receives the preferences along with the history and the current time, so it can
  // take the present settings into account.
  return answer(history_listing(d.history(), d.prefs(), query, d.wall_ms()));
}

Reply history_delete_route(app::AppState& state, const app::Incoming&, const Id& request) {
  return answer(delete_history(service(state).history(), request.id));
}

Reply history_clear_route(app::AppState& state, const app::Incoming&, const Empty&) {
  return answer(clear_history(service(state).history()));
}

Reply learn_check_route(app::AppState& state, const app::Incoming&, const Empty&) {
  // A POST although the body is empty, because a check can end the watch: the same call repeated
  // may offer nothing the second time.
  return answer(learn_check(service(state)));
}

Reply learn_accept_route(app::AppState& state, const app::Incoming&,
                         const learn::Suggestion& suggestion) {
  // Goes through the service and not straight to the lexicon store, as adding a word by hand does.
  return answer(learn_accept(service(state), suggestion));
}

Reply learn_decline_route(app::AppState& state, const app::Incoming&, const SuppressText& request) {
  return answer(learn_decline(service(state), request));
}

app::Routes history_and_learn_routes() {
  return {
      app::get_query<HistoryQuery>("/dictation/history", history_route),
      app::post_json<Id>("/dictation/history/delete", history_delete_route),
      app::post_json<Empty>("/dictation/history/clear", history_clear_route),
      app::post_json<Empty>("/dictation/learn/check", learn_check_route),
      app::post_json<learn::Suggestion>("/dictation/learn/accept", learn_accept_route),
      app::post_json<SuppressText>("/dictation/learn/decline", learn_decline_route),
  };
}

// Long dictations sent in parts, and the recordings kept of those that did not finish.

Reply session_start_route(app::AppState& state, const app::Incoming&,
                          const session::StartRequest& request) {
  // A refused start returns from inside the argument, so session_started only ever sees a session
  // that was opened.
  return answer(session_started(TRY(service(state).session_start(request))));
}

Reply session_part_route(app::AppState& state, const app::Incoming& incoming,
                         const SegmentRequest& part) {
  // The path names the session, while the body carries the part's index and its audio in base64.
  // The reply confirms that the part was taken and holds no transcript.
  TRY_STATUS(service(state).session_part(incoming.param("id"), part.index, part.audio_base64));
  return answer(Sorted{{"accepted", true}});
}

Reply session_finish_route(app::AppState& state, const app::Incoming& incoming,
                           const FinishRequest& request) {
  return finished(finish_session(service(state), incoming.param("id"), request));
}

Reply session_discard_route(app::AppState& state, const app::Incoming& incoming, const Empty&) {
  // No result is examined, so the reply is ok whether or not the id names a session.
  service(state).sessions().discard(incoming.param("id"));
  return answer(Sorted{{"ok", true}});
}

Reply recovery_route(app::AppState& state, const app::Incoming&) {
  return answer(recovery_listing(service(state)));
}

Reply recovery_transcribe_route(app::AppState& state, const app::Incoming& incoming, const Empty&) {
  // Recovery reads its part files from the spool, so the request needs only the id and an empty
  // body.
  return finished(transcribe_recovery(service(state), incoming.param("id")));
}

Reply recovery_discard_route(app::AppState& state, const app::Incoming& incoming, const Empty&) {
  // The same removal that a successful recovery ends with, here without transcribing first. As
  // with a session discard, the reply does not tell whether anything was there.
  service(state).sessions().remove(incoming.param("id"));
  return answer(Sorted{{"ok", true}});
}

// The placeholder must be spelled id, since the handlers ask for the path parameter by that name.
app::Routes session_and_recovery_routes() {
  return {
      app::post_json<session::StartRequest>("/dictation/sessions", session_start_route),
      app::post_json<SegmentRequest>("/dictation/sessions/{id}/parts", session_part_route),
      app::post_json<FinishRequest>("/dictation/sessions/{id}/finish", session_finish_route),
      app::post_json<Empty>("/dictation/sessions/{id}/discard", session_discard_route),
      app::get("/dictation/recovery", recovery_route),
      app::post_json<Empty>("/dictation/recovery/{id}/transcribe", recovery_transcribe_route),
      app::post_json<Empty>("/dictation/recovery/{id}/discard", recovery_discard_route),
  };
}

}  // namespace

app::Routes routes() {
  // The table's order, every route of the dictation service.
  app::Routes r;
  // The groups are plain functions, called in the listed order. A new group has to be named here,
  // or its paths never reach the table. Each call returns a fresh list that lives until its inner
  // loop ends, so its routes can be moved out instead of copied.
  for (auto part : {voice_routes, preference_routes, lexicon_routes, history_and_learn_routes,
                    session_and_recovery_routes})
    for (auto& route : part()) r.push_back(std::move(route));
  return r;
}

}  // namespace dictation::routes
