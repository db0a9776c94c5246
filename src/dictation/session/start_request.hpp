#pragma once
// The body of POST /dictation/sessions, which opens a recording session.

#include <string>
#include <vector>

#include "dictation/transcriber/intake.hpp"
#include "models/codec.hpp"
#include "models/json.hpp"

namespace dictation::session {

struct StartRequest {
  std::string mime_type;                   // in a form that `dictation::audio_format` takes
  std::string language = auto_language();  // "auto" or a two-letter lower-case code
  std::vector<std::string> dictionary;     // words the transcription should know

  bool operator==(const StartRequest&) const = default;
  static models::json::Read<StartRequest> from_json(const models::json::Value& v,
                                                    const std::string& path);
};

// `mimeType` is required; unknown and repeated members are refused. The array of the values in
// this order is read too.
constexpr auto fields(models::json::Of<StartRequest>) {
  namespace json = models::json;
  using R = StartRequest;
  std::tuple members{
      json::required("mimeType", &R::mime_type),
      json::defaulted("language", &R::language),
      json::defaulted("dictionary", &R::dictionary),
  };
  return json::record<R>(json::UnknownKeys::refuse_naming, members).or_array("StartRequest");
}

}  // namespace dictation::session
