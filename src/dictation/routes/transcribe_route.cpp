/*
 * Handles a recording sent whole, within a single call. The request is checked before the busy
 * permit is taken, so a refused recording never occupies it. The transcript then either returns as
 * it is, for an instruction or a turn, or goes through the service's finishing.
 */
#include "dictation/routes/transcribe_route.hpp"

#include "dictation/cleanup/dictated_text.hpp"
#include "dictation/transcriber/transcriber.hpp"

namespace dictation::routes {

models::Result<Finished> transcribe(Dictation& service, const TranscribeRequest& request) {
  TRY_STATUS(check_dictation_id(request));
  cancel::Watch watch = service.watch({request.dictation_id, request.target_id});
  CheckedRecording recording = TRY(check_recording(request));
  // Held until the reply exists, whichever way this returns.
  Dictation::Permit permit = TRY(service.take_busy());

  std::vector<std::string> hints;
  if (!request.instruction) hints = service.hints(recording.dictionary);

  const bool finishing = !request.instruction && request.purpose != Purpose::turn;
  TranscriptionContext context = TranscriptionContext::general;
  if (finishing) {
    // Either switch is enough: a request with cleanup on still gets the word-for-word context when
    // the preference level is none. Instructions and turns keep the general context.
    const bool word_for_word =
        !request.cleanup || service.prefs().get().cleanup == prefs::CleanupLevel::none;
    if (word_for_word) context = TranscriptionContext::wordForWord;
  }

  std::string transcript = TRY(transcriber::transcribe(transcriber::Job{
      .audio = std::move(recording.audio),
      .client = service.transcription_provider(),
      .mime = std::move(recording.mime),
      .file_name = std::move(recording.file_name),
      .language = request.language,
      .hints = std::move(hints),
      .context = context,
  }));
  if (!validate_text(transcript))
    return std::unexpected(models::AppError::unavailable(kNoUsableSpeech));

  // The original is copied before the transcript is moved into the text, so both fields hold the
  // same words.
  if (!finishing) {
    Finished bare;
    bare.original = transcript;
    bare.text = std::move(transcript);
    bare.mode = prefs::WritingMode::exact;
    bare.category = apps::Category::other;
    return bare;
  }
  // A practice is finished like a dictation but with record false; a missing duration is passed as
  // 0.
  return service.finish_transcript({
      .transcript = std::move(transcript),
      .language = request.language,
      .target_id = request.target_id,
      .watch = std::move(watch),
      .duration_ms = request.duration_ms.value_or(0),
      .cleanup = request.cleanup,
      .record = request.purpose == Purpose::dictation,
  });
}

}  // namespace dictation::routes
