#pragma once
// GET and POST /dictation/preferences: the settings as the desktop app sees them, and their
// change followed by bringing the history in line with the new retention and Private mode.

#include <cstdint>

#include "dictation/history/history_store.hpp"
#include "dictation/prefs/prefs_store.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace dictation::routes {

// The preferences (members in byte order at every level) with `transcription` "own-key".
models::json::Sorted preferences_reply(const prefs::PrefsStore& prefs);

// Applies the change; once it is saved, prunes the history to the new retention and empties it
// when retention is off or Private is on (neither failure is reported). The new preferences, or
// the store's refusal with preferences, file and history as they were.
models::Result<models::json::Sorted> update_preferences(prefs::PrefsStore& prefs,
                                                        history::HistoryStore& history,
                                                        const prefs::PreferencesPatch& patch,
                                                        uint64_t now);

}  // namespace dictation::routes
