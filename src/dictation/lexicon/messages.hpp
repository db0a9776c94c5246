/*
 * Supplies the wording for refused changes: fixed sentences as constants, and small functions that
 * build the duplicate messages around the text in question. The limits are spelled out in the
 * sentences and not taken from the constants that enforce them, so a changed limit has to be
 * changed here by hand as well.
 */
#pragma once
// The sentences with which the lexicon refuses a change; the routes hand them to the user as they
// stand. Duplicates quote the new text between curly quotes.

#include <string>
#include <string_view>

namespace dictation::lexicon {

// The 60 here is `kMaxWordChars`.
inline constexpr std::string_view kBadWordText =
    "Use a single-line word or phrase of up to 60 characters.";
inline constexpr std::string_view kBadWriteText =
    "Write the correct spelling on one line, up to 100 characters.";
inline constexpr std::string_view kSameSpelling = "A fix needs a different spelling.";
inline constexpr std::string_view kBadCue = "Say-this cues need 2 to 60 characters on one line.";
inline constexpr std::string_view kBadPhraseText =
    "A quick phrase needs text of up to 4,000 characters.";
// This number and those in the next two sentences repeat `kMaxWords`, `kMaxFixes` and
// `kMaxPhrases`.
inline constexpr std::string_view kWordsFull =
    "Your words list holds up to 1,000 entries. Remove one to add another.";
inline constexpr std::string_view kFixesFull =
    "You can keep up to 300 fixes. Remove one to add another.";
inline constexpr std::string_view kPhrasesFull = "You can keep up to 200 quick phrases.";
inline constexpr std::string_view kEntryGone = "That entry no longer exists.";
inline constexpr std::string_view kSaveFailed = "Could not save your dictation words.";

// Stands for `kMaxImportBytes`, which is 1,048,576 bytes.
inline constexpr std::string_view kImportTooLarge = "Import files can be up to 1 MB.";
inline constexpr std::string_view kImportFormat = "Import a .json or .csv file.";
inline constexpr std::string_view kImportNotJson = "This file is not valid JSON.";
inline constexpr std::string_view kImportTooMany = "Import up to 1,000 entries at a time.";

// For Ada this gives “Ada” is already in your words. The view is copied into a string first
// because `+` does not join a literal and a view.
inline std::string duplicate_word(std::string_view text) {
  return "\u201c" + std::string(text) + "\u201d is already in your words.";
}
inline std::string duplicate_fix(std::string_view heard) {
  return "There is already a fix for \u201c" + std::string(heard) + "\u201d.";
}
inline std::string duplicate_phrase(std::string_view cue) {
  return "There is already a quick phrase for \u201c" + std::string(cue) + "\u201d.";
}

}  // namespace dictation::lexicon
