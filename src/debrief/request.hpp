#pragma once
// The body of POST /debrief/extract, its checks and the transcription hints it gives.

#include <cstdint>
#include <string>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace debrief {

inline constexpr size_t kLongestAudioBase64 = 11'184'812;
inline constexpr uint64_t kLongestRecordingMs = 240'000;
inline constexpr size_t kMaxAlready = 24;
inline constexpr size_t kMaxNames = 30;
inline constexpr size_t kMaxHints = 50;

struct ExtractRequest {
  std::string audioBase64;
  std::string mimeType;
  uint64_t durationMs = 0;
  std::string now;
  std::string today;
  std::string timeZone;
  std::string callApp;
  uint32_t callMinutes = 0;
  std::vector<std::string> already;
  std::string language = "auto";
  std::vector<std::string> names;

  // The checks in their order; the first failing one answers 400.
  models::Status validate() const;

  static models::json::Read<ExtractRequest> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<ExtractRequest>) {
  namespace json = models::json;
  using R = ExtractRequest;
  std::tuple members{
      json::required("audioBase64", &R::audioBase64),
      json::required("mimeType", &R::mimeType),
      json::defaulted("durationMs", &R::durationMs),
      json::required("now", &R::now),
      json::required("today", &R::today),
      json::defaulted("timeZone", &R::timeZone),
      json::defaulted("callApp", &R::callApp),
      json::defaulted("callMinutes", &R::callMinutes),
      json::defaulted("already", &R::already),
      json::defaulted("language", &R::language),
      json::defaulted("names", &R::names),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The names (trimmed) and then the dictionary words, each once without regard to case, none
// empty or over 100 characters, at most 50.
std::vector<std::string> hints(const std::vector<std::string>& names,
                               const std::vector<std::string>& dictionary);

}  // namespace debrief
