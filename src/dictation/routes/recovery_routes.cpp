#include "dictation/routes/recovery_routes.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dictation/routes/session_routes.hpp"
#include "dictation/session/messages.hpp"
#include "dictation/session/part_task.hpp"
#include "dictation/session/sessions.hpp"
#include "dictation/session/spool.hpp"
#include "dictation/transcriber/intake.hpp"
#include "models/text.hpp"

namespace dictation::routes {

namespace mj = models::json;
using models::AppError;

mj::Sorted recovery_listing(Dictation& service) {
  mj::Sorted recordings = mj::Sorted::array();
  for (const session::Recovery& recovery : service.sessions().recoverable(service.wall_ms()))
    recordings.push_back(mj::Sorted(mj::write(recovery)));
  return mj::Sorted{{"recordings", std::move(recordings)}};
}

namespace {

// One part's transcript. The part's own task does the work live parts get: it waits for a
// permit of the pool that they share, transcribes, and after a failure pauses and tries once
// more, holding the permit throughout.
models::Result<std::string> transcribe_part(Dictation& service, std::string audio,
                                            const AudioFormat& format, const session::Meta& meta,
                                            const std::vector<std::string>& hints) {
  session::PartTask task(session::PartJob{service.transcription_provider(), std::move(audio),
                                          std::string(format.mime), std::string(format.file_name),
                                          meta.language, hints, meta.transcription_context},
                         service.sessions().permits(), session::kRetryPause);
  std::optional<session::PartResult> result = task.wait();
  if (!result) return std::unexpected(AppError::unavailable(kStoppedUnexpectedly));
  return std::move(*result);
}

}  // namespace

models::Result<Finished> transcribe_recovery(Dictation& service, std::string_view id) {
  const std::vector<std::string> hints = service.lexicon().get().hints();
  if (!session::valid_id(id)) return std::unexpected(session::not_found());
  // A recording that is still being made cannot be recovered.
  if (service.sessions().is_open(id)) return std::unexpected(session::not_found());
  const std::optional<std::filesystem::path> folder = service.sessions().folder(id);
  if (!folder) return std::unexpected(session::not_found());
  const std::optional<session::Meta> meta = session::read_meta(*folder);
  if (!meta) return std::unexpected(session::not_found());
  const AudioFormat format = TRY(audio_format(meta->mime_type));

  std::string joined;
  for (const session::PartFile& part : session::part_files(*folder)) {
    std::optional<std::string> audio = TRY(session::read_part(part.path));
    // Too large, or not audio of the recording's type: skipped, not an error.
    if (!audio || !audio_signature(format.mime, *audio)) continue;
    const std::string text = TRY(transcribe_part(service, std::move(*audio), format, *meta, hints));
    const std::string_view kept = models::text::trim(text);
    if (kept.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += kept;
  }
  if (joined.empty()) return std::unexpected(AppError::unavailable(kNoUsableRecording));

  Finished finished = TRY(service.finish_transcript({
      .transcript = std::move(joined),
      .language = "auto",
      .target_id = std::nullopt,
      .watch = std::nullopt,
      .duration_ms = 0,
      .cleanup = true,
      .record = true,
  }));
  service.sessions().remove(id);
  return finished;
}

}  // namespace dictation::routes
