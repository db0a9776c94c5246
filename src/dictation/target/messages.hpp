/*
 * Holds the fixed sentences shown to the user when dictation is refused or cannot be confirmed.
 * The field checks and the direct write wrap them in errors, and the choice of sentence tells the
 * user whether the field may have been touched, so each must match the moment it is used.
 */
#pragma once
// The sentences with which putting text into another app refuses. Every one tells the user that
// the text itself is not lost.

#include <string_view>

namespace dictation::target {

inline constexpr std::string_view kBusy =
    "Dictation insertion is busy or unavailable. Your text is still available.";
inline constexpr std::string_view kMissingTicket =
    "The dictation destination is missing, expired or already used. Your text is still available.";
inline constexpr std::string_view kExpiredTicket =
    "The dictation destination expired. Your text is still available.";
inline constexpr std::string_view kTypingOff =
    "Typing into other apps is off in this runtime: only the Tarvik app turns it on. Your text is "
    "still available to copy.";

inline constexpr std::string_view kNoPermission =
    "Accessibility permission is needed to insert dictation. Your text is still available.";
// "{}" stands for the name of the app that holds secure input.
inline constexpr std::string_view kSecureInputIn =
    "Dictation cannot insert while secure input is on in {}. Your text is still available.";
// The fallback of permission_check when the app holding secure input cannot be named.
inline constexpr std::string_view kSecureInput =
    "Dictation cannot insert into a secure input. Your text is still available.";
inline constexpr std::string_view kUnsupportedField =
    "The focused field does not support verified dictation insertion. Your text is still "
    "available.";
// Given by focused_target, when the field behind the panel could not be determined.
inline constexpr std::string_view kPanelHadKeyboard =
    "A Tarvik panel had the keyboard, so your field could not be found. Click your field and try "
    "again. Your text is ready to copy.";
inline constexpr std::string_view kSecureField =
    "Dictation cannot insert into a secure field. Your text is still available.";
inline constexpr std::string_view kSelectionTooLong =
    "Select up to 16,000 characters for Voice edit.";
// It promises that nothing was inserted, so insert gives it only before setting the attribute.
inline constexpr std::string_view kTargetChanged =
    "The dictation destination, cursor or text changed. Nothing was inserted; your text is still "
    "available.";
// Used by checks that run ahead of a paste; kWindowHadKeyboard words the case where the paste was
// already under way.
inline constexpr std::string_view kWindowHasKeyboard =
    "A Tarvik window has the keyboard, so nothing was pasted. Your text is ready to copy.";

// insert returns this as a soft refusal, which leaves a paste possible.
inline constexpr std::string_view kSetFailed =
    "This app could not insert the dictation. Your text is still available.";
// The write was accepted, but the value could not be read back or was neither the old nor the
// expected one. The text may be in the field, so copying it again could double it.
inline constexpr std::string_view kUnverified =
    "The destination accepted the insertion request, but its result could not be verified. Check "
    "the field before copying the text again.";

inline constexpr std::string_view kClipboardNotSaved =
    "Your clipboard could not be saved safely, so nothing was pasted. Your text is ready to copy.";
inline constexpr std::string_view kNoKeystroke =
    "macOS could not create the paste keystroke. Your text is ready to copy.";
inline constexpr std::string_view kWindowHadKeyboard =
    "Not inserted, your text is kept. A Tarvik window had the keyboard as your words were pasted. "
    "Click back in your field and use Paste last words.";
inline constexpr std::string_view kKeyboardMoved =
    "Not inserted, your text is kept. The keyboard moved to another field as your words were "
    "pasted, so they may be there instead. Click back in your field and use Paste last words.";

}  // namespace dictation::target
