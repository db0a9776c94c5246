/*
 * Turns a recorded recap into a transcript, a summary and a list of items. extract() validates the
 * request, decodes the audio and builds the word hints, then hands the slow work to
 * transcribe_and_sort() under one time limit. There each step feeds the next: the transcription,
 * the clean-up of its text, the model request and the reading of the reply. The first failure ends
 * the request with its own error, and the response is built only after all steps succeed.
 */
#include "debrief/routes.hpp"

#include "debrief/items.hpp"
#include "debrief/text.hpp"
#include "dictation/dictation.hpp"
#include "dictation/transcriber/intake.hpp"
#include "models/deadline.hpp"
#include "models/ids.hpp"
#include "models/text.hpp"
#include "provider/openai.hpp"
#include "receipt/row.hpp"

namespace debrief {

namespace json = models::json;
using models::AppError;

namespace {

// What the timed part gives: the transcript and the tidied answer, or the first failure.
struct Done {
  std::string transcript;
  Tidied tidied;
};

models::Result<Done> transcribe_and_sort(const provider::OpenAi& client, std::string model,
                                         const ExtractRequest& request, std::string audio,
                                         const dictation::AudioFormat& format,
                                         std::vector<std::string> words, std::stop_token stop) {
  provider::TranscriptionRequest transcription;
  transcription.audio = std::move(audio);
  transcription.mime_type = std::string(format.mime);
  transcription.file_name = std::string(format.file_name);
  transcription.language = request.language;
  transcription.words = std::move(words);
  transcription.word_for_word = false;
  json::Value heard = TRY(client.transcribe(std::move(transcription), stop));
  const json::Value* text = json::member(heard, "text");
  // A reply whose "text" is absent or not a string counts as empty text, and so ends in the
  // kNoWords error below.
  const std::string transcript = paragraphs(
      text && text->is_string() ? text->get_ref<const std::string&>() : "", kTranscriptChars);
  // Returning here keeps a recording without words from costing a model request.
  if (models::text::is_blank(transcript)) return std::unexpected(AppError::unavailable(kNoWords));
  json::Value reply =
      TRY(client.post("/responses", extract_body(model, request, transcript), stop));
  Tidied tidied = TRY(read_answer(reply, request.already));
  return Done{transcript, std::move(tidied)};
}

}  // namespace

models::Result<http::Response> extract(app::AppState& state, const ExtractRequest& request,
                                       std::chrono::steady_clock::duration limit) {
  TRY_STATUS(request.validate());
  const dictation::AudioFormat format = TRY(dictation::audio_format(request.mimeType));
  std::optional<std::string> audio = models::base64::decode(request.audioBase64);
  if (!audio)
    return std::unexpected(AppError::bad_request("The debrief recording must be valid base64."));
  // validate() saw only the encoded length and the declared type; the decoded bytes are checked
  // here for their real size and against that type.
  if (audio->empty() || audio->size() > dictation::kMaxRecordingBytes ||
      !dictation::audio_signature(format.mime, *audio))
    return std::unexpected(
        AppError::bad_request("The debrief recording does not match its audio format."));

  std::vector<std::string> words = hints(request.names, state.dictation->lexicon().get().hints());
  const provider::OpenAi client = state.provider->for_trigger(receipt::Trigger::app);
  // The result is nested: the outer level is empty when the time ran out, the inner one holds the
  // work's own success or error. The audio and words are moved out of this frame, so the callable
  // can do its work only once.
  auto done = models::run_within(limit, {}, [&](std::stop_token stop) {
    return transcribe_and_sort(client, state.models.chat, request, std::move(*audio), format,
                               std::move(words), std::move(stop));
  });
  if (!done) return std::unexpected(AppError::unavailable(kTooSlow));
  if (!*done) return std::unexpected(std::move(*done).error());

  json::Value out = json::Value::object();
  out["transcript"] = (*done)->transcript;
  out["summary"] = (*done)->tidied.summary;
  out["items"] = json::write((*done)->tidied.items);
  return http::Response::json(200, json::dump(out));
}

app::Routes routes() {
  return {app::post_json<ExtractRequest>(
      "/debrief/extract", [](app::AppState& state, const app::Incoming&, const ExtractRequest& r) {
        return extract(state, r);
      })};
}

}  // namespace debrief
