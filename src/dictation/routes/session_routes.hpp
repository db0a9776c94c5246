#pragma once
// POST /dictation/sessions, /dictation/sessions/{id}/parts, /dictation/sessions/{id}/finish and
// /dictation/sessions/{id}/discard: a long dictation recorded in parts, each transcribed in the
// background while the user goes on speaking, then finished into one text as a single recording
// would be.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/dictation.hpp"
#include "dictation/finished.hpp"
#include "dictation/transcriber/intake.hpp"
#include "models/app_error.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::routes {

inline constexpr uint32_t kSessionMaxMinutes = 20;
inline constexpr std::string_view kPartMissing =
    "Part of this recording is missing. You can recover it from Home.";
inline constexpr std::string_view kStoppedUnexpectedly = "Transcription stopped unexpectedly.";

// The body of POST /dictation/sessions/{id}/parts.
struct SegmentRequest {
  uint32_t index = 0;  // the part's position in the recording, from 0
  std::string audio_base64;

  static models::json::Read<SegmentRequest> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

// Both members required; unknown and repeated members are refused; the array of the values in
// this order is read too.
constexpr auto fields(models::json::Of<SegmentRequest>) {
  namespace json = models::json;
  using R = SegmentRequest;
  std::tuple members{
      json::required("index", &R::index),
      json::required("audioBase64", &R::audio_base64),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("SegmentRequest");
}

// The body of POST /dictation/sessions/{id}/finish.
struct FinishRequest {
  bool cleanup = false;
  std::optional<std::string> target_id;
  std::optional<uint64_t> duration_ms;
  Purpose purpose = Purpose::dictation;
  std::optional<std::string> dictation_id;  // the desktop app's id, for cancellation

  static models::json::Read<FinishRequest> from_json(const models::json::Value& v,
                                                     const std::string& path);
};

// `cleanup` required, the others may be absent or null; unknown and repeated members are
// refused; the array of the values in this order is read too.
constexpr auto fields(models::json::Of<FinishRequest>) {
  namespace json = models::json;
  using R = FinishRequest;
  std::tuple members{
      json::required("cleanup", &R::cleanup),          json::optional("targetId", &R::target_id),
      json::optional("durationMs", &R::duration_ms),   json::defaulted("purpose", &R::purpose),
      json::optional("dictationId", &R::dictation_id),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("FinishRequest");
}

// The reply of a session start: the new id and the fixed 20 minutes the app may record.
models::json::Sorted session_started(const std::string& session_id);

// Ends the recording of session `id` and turns its parts' transcripts, joined in index order,
// into the finished text. From the moment the session is taken it is no longer open; a finish
// that fails after that leaves its spool folder to be recovered, a finish that succeeds deletes
// it.
models::Result<Finished> finish_session(Dictation& service, std::string_view id,
                                        const FinishRequest& request);

}  // namespace dictation::routes
