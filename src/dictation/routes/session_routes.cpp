/*
 * Closes a dictation recorded in parts and turns it into one text, beside the parsing of the
 * request bodies and the reply to a start. finish_session takes the session out of the open set,
 * waits for its part tasks in index order, joins their transcripts and hands the text to the
 * service. The spool folder is deleted last.
 */
#include "dictation/routes/session_routes.hpp"

#include <utility>
#include <vector>

#include "dictation/session/messages.hpp"
#include "dictation/transcriber/transcribe_request.hpp"
#include "models/text.hpp"

namespace dictation::routes {

namespace mj = models::json;
using models::AppError;

mj::Read<SegmentRequest> SegmentRequest::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<SegmentRequest>(v, path);
}

mj::Read<FinishRequest> FinishRequest::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<FinishRequest>(v, path);
}

mj::Sorted session_started(const std::string& session_id) {
  return mj::Sorted{{"maxMinutes", kSessionMaxMinutes}, {"sessionId", session_id}};
}

namespace {

// Present and not empty: only such an id names the work for cancellation.
std::optional<std::string> named(const std::optional<std::string>& id) {
  if (id && !id->empty()) return id;
  return std::nullopt;
}

// Parts 0 to n-1, none missing: the map is ordered, so its last key tells.
bool complete(const session::Session& session) {
  // Keys are unique and unsigned, so parts 0, 1 and 3 give 3 + 1 = 4 against a size of 3 and are
  // refused.
  return !session.parts.empty() && session.parts.rbegin()->first + 1 == session.parts.size();
}

}  // namespace

models::Result<Finished> finish_session(Dictation& service, std::string_view id,
                                        const FinishRequest& request) {
  // Checked before the session is taken, so a malformed id leaves the recording open for another
  // finish.
  if (request.dictation_id &&
      !models::text::is_ascii_identifier(*request.dictation_id, "-_", 1, 64))
    return std::unexpected(AppError::bad_request(kInvalidDictationId));
  cancel::Watch watch =
      service.watch({named(request.dictation_id), named(request.target_id), std::string(id)});

  // Owned from here on: its part tasks end with it, whichever way this returns.
  std::optional<session::Session> session = service.sessions().take(id);
  if (!session) return std::unexpected(session::not_found());
  if (!complete(*session)) {
    // Signals every task before the session's destructor joins them one by one; otherwise later
    // parts could go on working while an earlier one is joined.
    session->abort();
    return std::unexpected(AppError::bad_request(kPartMissing));
  }

  std::string joined;
  for (const auto& [index, task] : session->parts) {
    // Blocks until this part has ended, its retry included, so the first failure in index order is
    // the one reported.
    std::optional<session::PartResult> result = task.wait();
    if (!result) {
      session->abort();
      return std::unexpected(AppError::unavailable(kStoppedUnexpectedly));
    }
    if (!*result) {
      session->abort();
      return std::unexpected(std::move(*result).error());
    }
    const std::string_view text = models::text::trim(**result);
    // A silent part adds no separator: "one", "" and "two" become "one two".
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  if (joined.empty()) return std::unexpected(AppError::unavailable(kNoUsableSpeech));

  Finished finished = TRY(service.finish_transcript({
      .transcript = std::move(joined),
      .language = session->language,
      .target_id = request.target_id,
      .watch = std::move(watch),
      .duration_ms = request.duration_ms.value_or(0),
      .cleanup = request.cleanup && request.purpose != Purpose::turn,
      .record = request.purpose == Purpose::dictation,
  }));
  // Reached only on success, because TRY returns early on an error and so leaves the folder in
  // place.
  service.sessions().remove(id);
  return finished;
}

}  // namespace dictation::routes
