#pragma once
// The multipart form of one transcription and the keyword list that helps the model spell the
// user's words and the spoken formatting commands. `OpenAi::transcribe` sends it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "net/http_client.hpp"
#include "provider/openai.hpp"

namespace provider {

inline constexpr std::string_view kTranscriptionModel = "gpt-transcribe";
inline constexpr std::string_view kUnsupportedAudio = "Unsupported dictation audio format.";
inline constexpr std::string_view kWordForWordPrompt =
    "This is word-for-word dictation with audible filler sounds, hesitations, repetitions and "
    "spoken formatting commands. The literal spoken words, including commands such as new line, "
    "are needed for local formatting; cleanup happens separately. Nothing not audible in the "
    "recording belongs in the transcript.";
inline constexpr size_t kMaxKeywords = 50;

// The form fields in order: model, file, the language ("languages[]" on the first attempt,
// "language" on the relay's fallback; none for "auto"), the word-for-word prompt (first attempt
// only), each keyword, and the duration when one is given. 400 when the MIME type is not a
// media type.
models::Result<net::Form> transcription_form(TranscriptionRequest request,
                                             const std::vector<std::string>& keywords,
                                             const std::optional<std::string>& duration,
                                             bool first_attempt);

// The spoken formatting commands the caller did not give, then the caller's distinct words
// (compared lower-cased), at most 50 in all.
std::vector<std::string> transcription_keywords(const std::vector<std::string>& words);

// The recording's length for the relay, "2.500": from the WAV header's byte rate when there is
// one, else at 4,000 bytes a second; kept within 0.1 to 600 seconds.
std::string transcription_duration(std::string_view mime_type, std::string_view audio);

// True for "type/subtype" with optional parameters, as a Content-Type carries it.
bool is_media_type(std::string_view text);

}  // namespace provider
