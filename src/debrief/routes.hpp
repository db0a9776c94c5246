#pragma once
// POST /debrief/extract: the recording of a recap made right after a call, checked, transcribed
// with the names and the personal dictionary as hints, and sorted by the model into items, all
// within one time limit.

#include <chrono>

#include "app/route.hpp"
#include "debrief/request.hpp"

namespace debrief {

inline constexpr std::chrono::seconds kTimeLimit{100};
inline constexpr size_t kTranscriptChars = 32'768;
inline constexpr std::string_view kTooSlow = "The debrief took too long. Try again.";
inline constexpr std::string_view kNoWords =
    "Tarvik didn\u2019t hear any words. Keep the talk keys down for the whole recap and release "
    "them when you\u2019re done.";

// One request: 200 with {transcript, summary, items}, or the first refusal or failure. The
// transcription, the model call and the reading of its answer share `limit`.
models::Result<http::Response> extract(app::AppState& state, const ExtractRequest& request,
                                       std::chrono::steady_clock::duration limit = kTimeLimit);

// The one route.
app::Routes routes();

}  // namespace debrief
