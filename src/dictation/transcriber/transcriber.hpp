#pragma once
// One transcription of a checked recording through the model client.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/transcriber/intake.hpp"
#include "models/app_error.hpp"
#include "provider/openai.hpp"

namespace dictation::transcriber {

inline constexpr std::string_view kNoText = "Transcription returned no text. Try recording again.";

// What one transcription needs; the call takes it over.
struct Job {
  std::string audio;               // the decoded recording, 1 byte to 8 MiB
  const provider::OpenAi& client;  // the service's transcription client
  std::string mime;                // the canonical media type from `audio_format`
  std::string file_name;           // the upload file name from `audio_format`
  std::string language;            // "auto" or a checked two-letter code
  std::vector<std::string> hints;  // vocabulary hints, possibly empty
  TranscriptionContext context = TranscriptionContext::general;
};

// The transcript, trimmed of white space (it may be empty). The client's failure passes
// unchanged; an answer without a `text` string is 503.
//
// The call blocks the handler's worker for as long as the model service takes; the client's own
// time limits bound it, and a stop request through `stop` abandons it (then its result is an
// error that nobody should use).
models::Result<std::string> transcribe(Job job, std::stop_token stop = {});

}  // namespace dictation::transcriber
