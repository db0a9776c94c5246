#pragma once
// GET /dictation/recovery, POST /dictation/recovery/{id}/transcribe and
// POST /dictation/recovery/{id}/discard: the recordings left in the spool by sessions that were
// never finished (a missing or failed part, a failed finish, an idle drop, a restart), listed,
// transcribed from their files and finished, or thrown away.

#include <string_view>

#include "dictation/dictation.hpp"
#include "dictation/finished.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace dictation::routes {

inline constexpr std::string_view kNoUsableRecording =
    "No usable speech was found in this recording.";

// {"recordings": [...]}: the recoverable recordings, newest first. The listing prunes folders
// that are too old or broken on the way.
models::json::Sorted recovery_listing(Dictation& service);

// Transcribes every usable part file of a recording that is not open, one after another under
// a permit of the sessions' pool, joins the texts and finishes them as a dictation. Only a
// success deletes the folder; any failure leaves it to be tried again.
models::Result<Finished> transcribe_recovery(Dictation& service, std::string_view id);

}  // namespace dictation::routes
