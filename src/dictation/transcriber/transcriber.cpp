/*
 * Hands a checked recording to the model client and takes the transcript out of its JSON answer.
 */
#include "dictation/transcriber/transcriber.hpp"

#include <utility>

#include "models/text.hpp"

namespace dictation::transcriber {

models::Result<std::string> transcribe(Job job, std::stop_token stop) {
  provider::TranscriptionRequest request;
  request.audio = std::move(job.audio);
  request.mime_type = std::move(job.mime);
  request.file_name = std::move(job.file_name);
  request.language = std::move(job.language);
  request.words = std::move(job.hints);
  request.word_for_word = job.context == TranscriptionContext::wordForWord;
  // `Job` holds the client by reference, so the client must outlive this call.
  auto answer = job.client.transcribe(std::move(request), stop);
  if (!answer) return std::unexpected(std::move(answer).error());
  const auto* text = models::json::member(*answer, "text");
  if (!text || !text->is_string()) return std::unexpected(models::AppError::unavailable(kNoText));
  // The trimmed view points into `answer`, so it is copied before `answer` is destroyed.
  return std::string(models::text::trim(text->get_ref<const std::string&>()));
}

}  // namespace dictation::transcriber
