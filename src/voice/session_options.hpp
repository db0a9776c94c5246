#pragma once
// The settings of one realtime voice session, as the desktop app sends them when it asks for a
// session: the voice, its speaking speed, whether it is only a preview, and the reply languages.

#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace voice {

struct VoiceSessionOptions {
  std::string voice = "cedar";
  double voiceSpeed = 1.0;
  bool preview = false;
  std::vector<std::string> languages;

  // Reads and checks the raw request body: at most 2,048 bytes, empty for all defaults, otherwise
  // one JSON object whose members are all optional. Every refusal is a 400 error.
  static models::Result<VoiceSessionOptions> from_body(std::string_view body);

  // The voice, then the speed, then the reply languages; the first failing check decides.
  models::Status validate() const;
};

// Every member may be left out (it keeps its default) but not null; unknown members are refused.
constexpr auto fields(models::json::Of<VoiceSessionOptions>) {
  namespace json = models::json;
  using R = VoiceSessionOptions;
  std::tuple members{
      json::defaulted("voice", &R::voice),
      json::defaulted("voiceSpeed", &R::voiceSpeed),
      json::defaulted("preview", &R::preview),
      json::defaulted("languages", &R::languages),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace voice
