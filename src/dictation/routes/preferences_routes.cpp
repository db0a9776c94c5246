/*
 * Serves the preferences as JSON and carries a saved change over to the history.
 */
#include "dictation/routes/preferences_routes.hpp"

namespace dictation::routes {

using models::json::Sorted;

Sorted preferences_reply(const prefs::PrefsStore& prefs) {
  Sorted reply = models::json::write<Sorted>(prefs.get());
  // Added after the stored members; the reply to an update goes out without it.
  reply["transcription"] = "own-key";
  return reply;
}

models::Result<Sorted> update_preferences(prefs::PrefsStore& prefs, history::HistoryStore& history,
                                          const prefs::PreferencesPatch& patch, uint64_t now) {
  const prefs::Preferences next = TRY(prefs.update(patch));
  (void)history.enforce(next.history, now);
  // Private mode empties the history even when retention would keep entries.
  if (next.history == prefs::Retention::off || next.private_mode) (void)history.clear();
  return models::json::write<Sorted>(next);
}

}  // namespace dictation::routes
