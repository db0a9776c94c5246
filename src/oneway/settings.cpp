/*
 * Reduces web addresses to a plain host and checks settings against the allowed values. The check
 * uses that same reduction, so a caution entry passes only when it is already in its reduced form.
 */
#include "oneway/settings.hpp"

#include <algorithm>

#include "models/text.hpp"

namespace oneway {

std::optional<std::string> host_of(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  rest = models::text::trim(rest);
  if (rest.empty()) return std::nullopt;
  std::string host = models::text::to_lower_ascii(rest);
  if (host.starts_with("www.")) host.erase(0, 4);
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (char c : host)
    if (!models::text::is_ascii_alnum(c, "-.")) return std::nullopt;
  return host;
}

models::json::Read<Settings> Settings::from_json(const models::json::Value& v,
                                                 const std::string& path) {
  return models::json::read_record<Settings>(v, path);
}

models::Status Settings::check() const {
  if (std::ranges::find(kLeaseChoices, lease_minutes) == std::end(kLeaseChoices))
    return std::unexpected(models::AppError::bad_request(kBadLeaseMinutes));
  if (caution.size() > kMaxCaution)
    return std::unexpected(models::AppError::bad_request(kBadCaution));
  for (const auto& entry : caution) {
    if (host_of("https://" + entry) != entry)
      return std::unexpected(models::AppError::bad_request(kBadCaution));
  }
  return {};
}

}  // namespace oneway

namespace oneway::api {

models::json::Read<SettingsChange> SettingsChange::from_json(const models::json::Value& v,
                                                             const std::string& path) {
  return models::json::read_record<SettingsChange>(v, path);
}

}  // namespace oneway::api
