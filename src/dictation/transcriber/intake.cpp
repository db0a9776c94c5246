/*
 * Checks what comes with a recording: its media type, its leading bytes, the language and the
 * dictionary words. `audio_format` maps a reported type to a canonical one, and `audio_signature`
 * compares against that canonical form, so the lookup has to come first. The functions keep no
 * state between calls.
 */
#include "dictation/transcriber/intake.hpp"

#include <array>
#include <set>

#include "models/text.hpp"

namespace dictation {

namespace {

struct KnownType {
  std::string_view text;
  AudioFormat format;
};

constexpr AudioFormat kWebm{"dictation.webm", "audio/webm"};
constexpr AudioFormat kWav{"dictation.wav", "audio/wav"};
constexpr AudioFormat kMp4{"dictation.mp4", "audio/mp4"};

// The lookup compares whole texts after trimming and lower-casing, so entries here must be lower
// case. Parameters are not parsed: "audio/webm; codecs=opus" matches, but with two spaces after
// the semicolon it does not.
constexpr std::array<KnownType, 8> kKnownTypes{{
    {"audio/webm", kWebm},
    {"audio/webm;codecs=opus", kWebm},
    {"audio/webm; codecs=opus", kWebm},
    {"audio/wav", kWav},
    {"audio/x-wav", kWav},
    {"audio/mp4", kMp4},
    {"audio/mp4;codecs=mp4a.40.2", kMp4},
    {"audio/mp4; codecs=mp4a.40.2", kMp4},
}};

bool is_language_code(std::string_view language) {
  if (language == "auto") return true;
  return language.size() == 2 && language[0] >= 'a' && language[0] <= 'z' && language[1] >= 'a' &&
         language[1] <= 'z';
}

// Not blank, free of line breaks and other controls, and within the limit, counted in UTF-16 code
// units as the desktop app counts text.
bool is_usable_entry(std::string_view entry) {
  // The scan covers the untrimmed entry, so a trailing line feed refuses it although trimming
  // would remove it.
  if (models::text::is_blank(entry)) return false;
  size_t units = 0;
  for (size_t i = 0; i < entry.size();) {
    // `next_char` moves `i` past the character, which is why the loop has no increment.
    const char32_t c = models::text::next_char(entry, i);
    if (models::text::is_ascii_control(c)) return false;
    // A character above U+FFFF takes two units, so 50 emoji of that kind fill the limit of 100.
    units += models::text::utf16_length(c);
  }
  return units <= kMaxDictionaryEntryUnits;
}

}  // namespace

models::Result<AudioFormat> audio_format(std::string_view media_type) {
  const std::string key = models::text::to_lower_ascii(models::text::trim(media_type));
  for (const auto& known : kKnownTypes)
    if (known.text == key) return known.format;
  return std::unexpected(models::AppError::bad_request(kUnsupportedAudio));
}

std::string auto_language() {
  return "auto";
}

bool audio_signature(std::string_view canonical_mime, std::string_view bytes) {
  if (canonical_mime == kWebm.mime) return bytes.starts_with("\x1A\x45\xDF\xA3");
  // Bytes 4 to 7 hold the RIFF size and are not compared. The length test comes first because
  // `substr` throws when its start lies past the end.
  if (canonical_mime == kWav.mime)
    return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE";
  if (canonical_mime == kMp4.mime) return bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp";
  return false;
}

models::Result<std::vector<std::string>> transcription_preferences(
    std::string_view language, const std::vector<std::string>& dictionary) {
  using models::AppError;
  if (!is_language_code(language)) return std::unexpected(AppError::bad_request(kBadLanguage));
  if (dictionary.size() > kMaxDictionaryEntries)
    return std::unexpected(AppError::bad_request(kTooManyDictionaryEntries));
  std::vector<std::string> trimmed;
  trimmed.reserve(dictionary.size());
  std::set<std::string> seen;
  for (const auto& entry : dictionary) {
    if (!is_usable_entry(entry)) return std::unexpected(AppError::bad_request(kBadDictionaryEntry));
    std::string text(models::text::trim(entry));
    // Duplicates are found regardless of case: "Redis" followed by " redis " refuses the whole
    // list. The returned text keeps its own case.
    if (!seen.insert(models::text::to_lower(text)).second)
      return std::unexpected(AppError::bad_request(kDuplicateDictionaryEntry));
    trimmed.push_back(std::move(text));
  }
  return trimmed;
}

}  // namespace dictation
