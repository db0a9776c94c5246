/*
 * Checks the limits on the user's job settings, moves the settings to and from JSON, and reduces a
 * web address to its origin. Reading and writing both go through the one field list in the header.
 * from_json does not itself call validate, so the two are separate steps for a caller. Validation
 * leans on normalize_origin to decide whether a stored site is acceptable.
 */
#include "agents/job/job_settings.hpp"

#include <string>

#include "models/text.hpp"
#include "weburl/weburl.hpp"

namespace agents::job {

using models::AppError;

models::Status JobSettings::validate() const {
  if (segment_steps < kMinSegmentSteps || segment_steps > kMaxSegmentSteps)
    return std::unexpected(AppError::bad_request("Steps before asking must be between " +
                                                 std::to_string(kMinSegmentSteps) + " and " +
                                                 std::to_string(kMaxSegmentSteps) + "."));
  if (segment_minutes < kMinSegmentMinutes || segment_minutes > kMaxSegmentMinutes)
    return std::unexpected(AppError::bad_request("Minutes before asking must be between " +
                                                 std::to_string(kMinSegmentMinutes) + " and " +
                                                 std::to_string(kMaxSegmentMinutes) + "."));
  // There is no lower limit here: the value is unsigned and 0 passes.
  if (not_now_minutes > kMaxNotNowMinutes)
    return std::unexpected(AppError::bad_request("A Not now can hold for at most " +
                                                 std::to_string(kMaxNotNowMinutes) + " minutes."));
  // Each site must already be in the form normalize_origin gives, so a site with a blank in front
  // is refused rather than corrected. A text that gives no origin compares unequal as well, and
  // the loop ends at the first mismatch.
  bool sites_ok = upload_sites.size() <= kMaxUploadSites;
  for (size_t i = 0; sites_ok && i < upload_sites.size(); ++i)
    sites_ok = normalize_origin(upload_sites[i]) == upload_sites[i];
  if (!sites_ok)
    return std::unexpected(AppError::bad_request("The list of upload sites is invalid."));
  return {};
}

models::json::Read<JobSettings> JobSettings::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<JobSettings>(v, path);
}

models::json::Value JobSettings::to_json() const {
  return models::json::write_record(*this);
}

std::optional<std::string> normalize_origin(std::string_view site) {
  const std::string_view text = models::text::trim(site);
  auto split = weburl::split_scheme(text);
  if (!split || (split->scheme != "http" && split->scheme != "https")) return std::nullopt;
  auto authority = weburl::parse_authority(split->scheme, split->rest);
  if (!authority || authority->has_userinfo || authority->host.empty()) return std::nullopt;
  std::string origin = split->scheme + "://" + authority->host;
  if (authority->port) origin += ":" + std::to_string(*authority->port);
  return origin;
}

}  // namespace agents::job
