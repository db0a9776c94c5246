#pragma once
// The sentences a recording session answers with.

#include <string_view>

#include "models/app_error.hpp"

namespace dictation::session {

inline constexpr std::string_view kNoLongerActive =
    "This dictation is no longer active. Your recording may be available to recover in Home.";
inline constexpr std::string_view kBusy = "Dictation is busy. Finish the current dictation first.";
inline constexpr std::string_view kOutOfOrder = "This part of the recording is out of order.";
inline constexpr std::string_view kNotValidAudio = "This part of the recording is not valid audio.";
inline constexpr std::string_view kTooLong =
    "This dictation is too long. Finish it and start another.";
inline constexpr std::string_view kPartNotKept =
    "Could not keep this part of the recording safe on disk.";
// The words of "Could not save {}." when `meta.json` cannot be written.
inline constexpr std::string_view kSaveWhat = "the dictation recording";

// The answer for a session that is not open (finished, discarded, dropped as idle, or lost in a
// restart), and for a recording that cannot be recovered.
inline models::AppError not_found() {
  return models::AppError::not_found(kNoLongerActive);
}

}  // namespace dictation::session
