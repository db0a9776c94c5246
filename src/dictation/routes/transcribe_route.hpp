#pragma once
// POST /dictation/transcribe: one whole recording checked, transcribed and finished.

#include "dictation/dictation.hpp"
#include "dictation/finished.hpp"
#include "dictation/transcriber/transcribe_request.hpp"
#include "models/app_error.hpp"

namespace dictation::routes {

// The checks of the request (the dictation id before the cancellation watch is taken, then the
// recording), a busy permit held through transcription and finishing, the transcription and, for
// a dictation or practice, the finishing. A spoken instruction and a conversation turn come back
// as the bare transcript.
models::Result<Finished> transcribe(Dictation& service, const TranscribeRequest& request);

}  // namespace dictation::routes
