#pragma once
// What a recording is for, the audio formats dictation takes, and the checks of the language and
// the dictionary words that steer its transcription. The check every dictated text passes lives
// with the clean-up (`dictation::validate_text`) and is offered here too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/cleanup/dictated_text.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace dictation {

// What a transcript is for: `dictation` is finished and recorded, `turn` comes back bare,
// `practice` is finished but leaves no trace.
enum class Purpose { dictation, turn, practice };

constexpr models::json::EnumTable<Purpose, 3> spellings(Purpose) {
  return {{{Purpose::dictation, "dictation"},
           {Purpose::turn, "turn"},
           {Purpose::practice, "practice"}}};
}

// Whether the transcription asks for the word-for-word dictation prompt.
enum class TranscriptionContext { general, wordForWord };

constexpr models::json::EnumTable<TranscriptionContext, 2> spellings(TranscriptionContext) {
  return {{{TranscriptionContext::general, "general"},
           {TranscriptionContext::wordForWord, "wordForWord"}}};
}

inline constexpr size_t kMaxRecordingBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxDictionaryEntries = 50;
inline constexpr size_t kMaxDictionaryEntryUnits = 100;  // UTF-16 code units, before trimming

inline constexpr std::string_view kUnsupportedAudio =
    "Dictation supports WebM, WAV and MP4 audio recordings.";
inline constexpr std::string_view kBadLanguage =
    "Dictation language must be auto or a two-letter lowercase language code.";
inline constexpr std::string_view kTooManyDictionaryEntries =
    "Dictionary supports up to 50 words or phrases.";
inline constexpr std::string_view kBadDictionaryEntry =
    "Dictionary entries must be single-line words or phrases of up to 100 characters.";
inline constexpr std::string_view kDuplicateDictionaryEntry = "Dictionary entries must be unique.";

// How a recording is uploaded. Both texts are constants of static storage.
struct AudioFormat {
  std::string_view file_name;  // "dictation.webm", "dictation.wav" or "dictation.mp4"
  std::string_view mime;       // "audio/webm", "audio/wav" or "audio/mp4"
  bool operator==(const AudioFormat&) const = default;
};

// The upload name and canonical type of a media type as the recorder reported it (white space
// around it and the case of ASCII letters do not matter); 400 for any type dictation does not
// take.
models::Result<AudioFormat> audio_format(std::string_view media_type);

// The language that lets the model service detect the language itself.
std::string auto_language();

// Whether the bytes carry the signature of the canonical media type; false for any other media
// type.
bool audio_signature(std::string_view canonical_mime, std::string_view bytes);

// Checks the language ("auto" or two letters a to z) and the dictionary (at most 50 distinct
// single-line entries); the first fault wins. Returns the entries trimmed, in their order.
models::Result<std::vector<std::string>> transcription_preferences(
    std::string_view language, const std::vector<std::string>& dictionary);

}  // namespace dictation
