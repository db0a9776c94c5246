#pragma once
// The records the /receipt routes accept: two query records and five body records. Each refuses a
// key it does not declare and a key given twice; a number that does not fit its field makes the
// record unreadable.

#include <cstdint>
#include <optional>
#include <string>

#include "models/json.hpp"

namespace receipt::api {

struct MonthQuery {
  std::optional<std::string> month;
  static models::json::Read<MonthQuery> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

struct DayQuery {
  std::string day;
  static models::json::Read<DayQuery> from_json(const models::json::Value& v,
                                                const std::string& path);
};

struct SettingsUpdate {
  std::optional<uint32_t> monthly_budget_cents;
  bool pause_at_budget = false;
  std::optional<uint32_t> job_cap_cents;
  static models::json::Read<SettingsUpdate> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

struct TopUp {
  uint32_t cents = 0;
  static models::json::Read<TopUp> from_json(const models::json::Value& v, const std::string& path);
};

// A voice turn or transcription the desktop app made itself; `usage` is checked by the route.
struct VoiceUsage {
  models::json::Value usage;
  bool transcription = false;
  std::optional<std::string> via;
  static models::json::Read<VoiceUsage> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

struct Allowance {
  uint8_t percent = 0;
  bool paused = false;
  static models::json::Read<Allowance> from_json(const models::json::Value& v,
                                                 const std::string& path);
};

struct JobCap {
  std::optional<uint32_t> cents;
  static models::json::Read<JobCap> from_json(const models::json::Value& v,
                                              const std::string& path);
};

}  // namespace receipt::api
