#pragma once
// The body of the transcribe route and its checks. The checks are split in two so that the
// handler can take its cancellation watch between them: once the dictation id is known to be
// sound, and before the recording itself is looked at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/transcriber/intake.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation {

// The Base64 length of 8 MiB.
inline constexpr size_t kMaxAudioBase64Chars = 11'184'812;

inline constexpr std::string_view kInvalidDictationId = "Invalid dictation id.";
inline constexpr std::string_view kRecordingTooLarge =
    "Dictation recording exceeds the 8 MiB limit.";
inline constexpr std::string_view kInvalidBase64 = "Dictation audio must be valid base64.";
inline constexpr std::string_view kBadRecordingSize =
    "Dictation needs a recording between 1 byte and 8 MiB.";
inline constexpr std::string_view kSignatureMismatch =
    "Dictation recording does not match its audio format.";

struct TranscribeRequest {
  std::string audio_base64;
  std::string mime_type;
  bool cleanup = false;
  std::string language = auto_language();
  std::vector<std::string> dictionary;
  std::optional<std::string> target_id;
  std::optional<uint64_t> duration_ms;
  bool instruction = false;  // a spoken instruction: transcribe only
  Purpose purpose = Purpose::dictation;
  std::optional<std::string> dictation_id;  // the desktop app's id, for cancellation

  bool operator==(const TranscribeRequest&) const = default;
  static models::json::Read<TranscribeRequest> from_json(const models::json::Value& v,
                                                         const std::string& path);
};

// The first three members are required; unknown and repeated members are refused. The array of
// the values in this order is read too, holding at least the first three.
constexpr auto fields(models::json::Of<TranscribeRequest>) {
  namespace json = models::json;
  using R = TranscribeRequest;
  std::tuple members{
      json::required("audioBase64", &R::audio_base64),
      json::required("mimeType", &R::mime_type),
      json::required("cleanup", &R::cleanup),
      json::defaulted("language", &R::language),
      json::defaulted("dictionary", &R::dictionary),
      json::optional("targetId", &R::target_id),
      json::optional("durationMs", &R::duration_ms),
      json::defaulted("instruction", &R::instruction),
      json::defaulted("purpose", &R::purpose),
      json::optional("dictationId", &R::dictation_id),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("TranscribeRequest");
}

// A recording that passed every check, ready to transcribe.
struct CheckedRecording {
  std::string audio;                    // the decoded bytes
  std::string file_name;                // the upload file name
  std::string mime;                     // the canonical media type
  std::vector<std::string> dictionary;  // the entries trimmed, in their order

  bool operator==(const CheckedRecording&) const = default;
};

// A present dictation id must be 1 to 64 ASCII letters, digits, "-" or "_"; else 400.
models::Status check_dictation_id(const TranscribeRequest& request);

// The language and dictionary, the media type, the Base64 text's length, its strict decoding,
// the decoded length and the audio signature, in this order; the first fault is the answer.
models::Result<CheckedRecording> check_recording(const TranscribeRequest& request);

}  // namespace dictation
