#pragma once
// The user's settings for long jobs: how far one part may go before the job asks to go on,
// whether jobs may read the web, which sites may receive uploads, and how long a Not now holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace agents::job {

inline constexpr uint32_t kMinSegmentSteps = 5;
inline constexpr uint32_t kMaxSegmentSteps = 200;
inline constexpr uint32_t kMinSegmentMinutes = 2;
inline constexpr uint32_t kMaxSegmentMinutes = 240;
inline constexpr uint32_t kMaxNotNowMinutes = 240;
inline constexpr size_t kMaxUploadSites = 64;

struct JobSettings {
  uint32_t segment_steps = 40;
  uint32_t segment_minutes = 20;
  bool read_web = true;
  std::vector<std::string> upload_sites;
  uint32_t not_now_minutes = 30;

  // The first limit the record breaks, as a 400 with its text; nothing when it keeps them all.
  models::Status validate() const;

  static models::json::Read<JobSettings> from_json(const models::json::Value& v,
                                                   const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const JobSettings&) const = default;
};

// A member that is missing takes its default (never the value stored before); a member with
// another name, or one given twice, refuses the whole record. All five are always written.
constexpr auto fields(models::json::Of<JobSettings>) {
  namespace json = models::json;
  using R = JobSettings;
  std::tuple members{
      json::defaulted("segmentSteps", &R::segment_steps),
      json::defaulted("segmentMinutes", &R::segment_minutes),
      json::defaulted("readWeb", &R::read_web),
      json::defaulted("uploadSites", &R::upload_sites),
      json::defaulted("notNowMinutes", &R::not_now_minutes),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

// The origin of a web address: "scheme://host", with ":port" only for a port other than the
// scheme's default, the host in lower case. None unless the trimmed text is an absolute http or
// https address with a host and without a user name or password.
std::optional<std::string> normalize_origin(std::string_view site);

}  // namespace agents::job
