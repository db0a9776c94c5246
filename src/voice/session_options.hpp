#pragma once
// The settings of one realtime voice session, as the desktop app sends them when it asks for a
// session: the voice, its speaking speed, whether it is only a preview, and the reply languages.

#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"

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

}  // namespace voice
