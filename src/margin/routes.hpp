#pragma once
// The /margin routes: the notes with the permission and the limit, pinning a note to the control
// under the pointer, adding a note that waits for a described moment, removing one, and the
// check of which notes to show now. They read the notes from the state's `margin` handle.

#include "app/route.hpp"

namespace margin {

inline constexpr std::string_view kListUnreadable =
    "Tarvik couldn\u2019t read your margin notes file. Check its permissions, then try again.";
inline constexpr std::string_view kPointerOutside = "The pointer is outside the screen.";
inline constexpr std::string_view kPinStopped = "Pinning the note stopped. Try again.";
inline constexpr std::string_view kInvalidNoteId = "Invalid note.";
inline constexpr std::string_view kInvalidCheck = "Invalid check.";
inline constexpr std::string_view kCheckStopped = "The margin note check stopped.";

app::Routes routes();

}  // namespace margin
