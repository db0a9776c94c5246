#pragma once
// The user's one-way settings, also the form of oneway.json: how long access granted by an answer
// lasts, and the caution list of sites where every step needs the user's confirmation. The file
// holds the record alone, without a version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/codec.hpp"

namespace oneway {

inline constexpr std::string_view kFileName = "oneway.json";
inline constexpr uint64_t kFileLimit = 262'144;
inline constexpr uint32_t kDefaultLeaseMinutes = 15;
inline constexpr size_t kMaxCaution = 200;
inline constexpr uint32_t kLeaseChoices[] = {0, 5, 15, 30, 60, 120};

inline constexpr std::string_view kBadLeaseMinutes =
    "Choose 5, 15, 30, 60 or 120 minutes, or until the job finishes, for how long access lasts.";
inline constexpr std::string_view kBadCaution = "The caution list is invalid.";
inline constexpr std::string_view kSaveFailed = "Could not save One-Way Door settings.";
inline constexpr std::string_view kBadCautionHost = "That site can't be added to the caution list.";

// The host of a web address, lower-case, without a leading "www."; none for a text without
// "://", an empty host, or one with characters other than ASCII letters, digits, "-" and ".".
std::optional<std::string> host_of(std::string_view url);

struct Settings {
  uint32_t lease_minutes = kDefaultLeaseMinutes;
  std::vector<std::string> caution;

  static models::json::Read<Settings> from_json(const models::json::Value& v,
                                                const std::string& path = {});
  // 400 with the lease-length text, or with "The caution list is invalid.".
  models::Status check() const;
  bool operator==(const Settings&) const = default;
};

// Other members of a read file are ignored; the two values as an array in this order read as
// well.
constexpr auto fields(models::json::Of<Settings>) {
  namespace json = models::json;
  using R = Settings;
  std::tuple members{
      json::required("leaseMinutes", &R::lease_minutes),
      json::defaulted("caution", &R::caution),
  };
  return json::record<R>(json::UnknownKeys::skip, members).or_array("Settings");
}

}  // namespace oneway

namespace oneway::api {

// The body of POST /oneway/settings; absent or null members change nothing.
struct SettingsChange {
  std::optional<uint32_t> lease_minutes;
  std::optional<std::string> remove_caution;
  static models::json::Read<SettingsChange> from_json(const models::json::Value& v,
                                                      const std::string& path = {});
};

constexpr auto fields(models::json::Of<SettingsChange>) {
  namespace json = models::json;
  using R = SettingsChange;
  std::tuple members{
      json::optional("leaseMinutes", &R::lease_minutes),
      json::optional("removeCaution", &R::remove_caution),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

}  // namespace oneway::api
