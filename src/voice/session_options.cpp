/*
 * Turns a request body into voice session options, checking size, JSON form, shape and values in
 * that order, so the first failure decides the message. An empty body skips the parsing and keeps
 * the default options, which still go through validate. Languages are held to the same rules as
 * the process-wide choice for typed answers.
 */
#include "voice/session_options.hpp"

#include <algorithm>
#include <array>

#include "voice/reply_languages.hpp"

namespace voice {

namespace json = models::json;

namespace {

constexpr size_t kMaxBodyBytes = 2048;

constexpr std::array<std::string_view, 10> kVoices{
    "alloy", "ash", "ballad", "cedar", "coral", "echo", "marin", "sage", "shimmer", "verse",
};
// Compared with ==, which works because each of these is exact in binary; a step such as 1.1 would
// depend on rounding.
constexpr std::array<double, 5> kSpeeds{0.5, 0.75, 1.0, 1.25, 1.5};

// One message for broken JSON, repeated keys and members that cannot be read, so a client cannot
// tell these apart.
models::AppError invalid() {
  return models::AppError::bad_request("Invalid voice session settings.");
}

}  // namespace

models::Result<VoiceSessionOptions> VoiceSessionOptions::from_body(std::string_view body) {
  // Counts bytes, not characters: 2048 pass, 2049 do not.
  if (body.size() > kMaxBodyBytes)
    return std::unexpected(models::AppError::bad_request("Voice session settings are too large."));
  VoiceSessionOptions options;
  if (!body.empty()) {
    // Whether the text is JSON at all, and of which kind, is decided before a repeated member
    // counts: a repeated key inside an array body is still "not an object".
    auto lenient = json::parse(body, json::Duplicates::keep_last);
    if (!lenient) return std::unexpected(invalid());
    if (!lenient->is_object())
      return std::unexpected(
          models::AppError::bad_request("Voice session settings must be an object."));
    // The same text is parsed again, now refusing repeats: an object giving "voice" twice passes
    // the first parse and fails here.
    auto strict = json::parse(body, json::Duplicates::refuse);
    if (!strict) return std::unexpected(invalid());
    auto read = json::read<VoiceSessionOptions>(*strict);
    if (!read) return std::unexpected(invalid());
    options = std::move(*read);
  }
  // Runs for an empty body too, so the defaults must themselves be a listed voice, a listed speed
  // and a valid language list.
  TRY_STATUS(options.validate());
  return options;
}

models::Status VoiceSessionOptions::validate() const {
  if (std::find(kVoices.begin(), kVoices.end(), voice) == kVoices.end())
    return std::unexpected(models::AppError::bad_request("Choose a supported Tarvik voice."));
  if (std::find(kSpeeds.begin(), kSpeeds.end(), voiceSpeed) == kSpeeds.end())
    return std::unexpected(models::AppError::bad_request("Choose a supported voice speed."));
  return language::validate(languages);
}

}  // namespace voice
