/*
 * Reads the body of a transcribe request and turns it into a recording ready for transcription.
 * `check_dictation_id` looks at the id alone, while `check_recording` goes from the short text
 * fields to the decoded bytes. The request stays unchanged, and the result owns its data.
 */
#include "dictation/transcriber/transcribe_request.hpp"

#include "models/ids.hpp"
#include "models/text.hpp"

namespace dictation {

namespace mj = models::json;

mj::Read<TranscribeRequest> TranscribeRequest::from_json(const mj::Value& v,
                                                         const std::string& path) {
  return mj::read_record<TranscribeRequest>(v, path);
}

models::Status check_dictation_id(const TranscribeRequest& request) {
  if (request.dictation_id &&
      !models::text::is_ascii_identifier(*request.dictation_id, "-_", 1, 64))
    return std::unexpected(models::AppError::bad_request(kInvalidDictationId));
  return {};
}

models::Result<CheckedRecording> check_recording(const TranscribeRequest& request) {
  using models::AppError;
  auto dictionary = TRY(transcription_preferences(request.language, request.dictionary));
  const AudioFormat format = TRY(audio_format(request.mime_type));
  // The limit counts characters; only a text with more bytes than that can exceed it.
  const std::string_view text = request.audio_base64;
  if (text.size() > kMaxAudioBase64Chars && models::text::char_count(text) > kMaxAudioBase64Chars)
    return std::unexpected(AppError::bad_request(kRecordingTooLarge));
  auto audio = models::base64::decode(text);
  if (!audio) return std::unexpected(AppError::bad_request(kInvalidBase64));
  // The text limit alone is not enough: 11,184,812 characters without padding decode to 8,388,609
  // bytes, one more than 8 MiB.
  if (audio->empty() || audio->size() > kMaxRecordingBytes)
    return std::unexpected(AppError::bad_request(kBadRecordingSize));
  // The canonical type is compared, so a recording reported as "audio/x-wav" is checked as
  // "audio/wav".
  if (!audio_signature(format.mime, *audio))
    return std::unexpected(AppError::bad_request(kSignatureMismatch));
  return CheckedRecording{std::move(*audio), std::string(format.file_name),
                          std::string(format.mime), std::move(dictionary)};
}

}  // namespace dictation
