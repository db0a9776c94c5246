#pragma once
// POST /dictation/edit: one voice edit. The spoken instruction and the selection kept for the
// ticket go to the model under a time limit; the rewrite is checked, recorded in the history and
// returned for the insert route to place. The other app is not touched here.

#include <cstddef>
#include <string>
#include <string_view>

#include "dictation/dictation.hpp"
#include "dictation/edit/edit.hpp"
#include "models/app_error.hpp"
#include "models/json.hpp"

namespace dictation::routes {

inline constexpr std::string_view kVoiceEditOff = "Voice edit is turned off in Settings.";
inline constexpr std::string_view kEditTextGone =
    "The text to edit is no longer available. Select it and try again.";
inline constexpr std::string_view kEditSelectionTooLong =
    "Select up to 16,000 characters for Voice edit.";
inline constexpr std::string_view kEditTooSlow = "Voice edit took too long. Nothing was changed.";
// Most characters of a selection that is sent.
inline constexpr size_t kMaxEditSelectionChars = 16'000;

// The rewrite without the straight double quotes the model wrapped it in, unless the selection
// itself starts with one (after its leading white space).
std::string unquoted(std::string text, std::string_view selection);

// The reply {historyId?, replacesSelection, text}, or the first refusal.
models::Result<models::json::Sorted> voice_edit(Dictation& service,
                                                const edit::EditRequest& request);

}  // namespace dictation::routes
