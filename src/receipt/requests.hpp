/*
 * Pairs each request record with a fields overload that ties its JSON keys to its members and says
 * whether a key must be present. The codec reads a body or query through that description, and
 * from_json is the entry point for it. The routes then receive a filled record, so their handlers
 * deal with typed members and not with JSON. A member without an entry in fields is never filled
 * from a request.
 */
#pragma once
// The records the /receipt routes accept: two query records and five body records. Each refuses a
// key it does not declare and a key given twice; a number that does not fit its field makes the
// record unreadable.

#include <cstdint>
#include <optional>
#include <string>

#include "models/codec.hpp"

namespace receipt::api {

struct MonthQuery {
  std::optional<std::string> month;
  static models::json::Read<MonthQuery> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

// The tag carries the record type as a template argument, so argument-dependent lookup can find
// this overload from the codec's namespace. It has to stay in the same namespace as its record.
constexpr auto fields(models::json::Of<MonthQuery>) {
  namespace json = models::json;
  std::tuple members{
      json::optional("month", &MonthQuery::month),
  };
  return json::record<MonthQuery>(json::UnknownKeys::refuse, members);
}

struct DayQuery {
  std::string day;
  static models::json::Read<DayQuery> from_json(const models::json::Value& v,
                                                const std::string& path);
};

constexpr auto fields(models::json::Of<DayQuery>) {
  namespace json = models::json;
  std::tuple members{
      json::required("day", &DayQuery::day),
  };
  return json::record<DayQuery>(json::UnknownKeys::refuse, members);
}

// The two amounts can be absent, and stay distinct from an explicit 0. The flag has no such third
// state: a body without pauseAtBudget reads like one that sends false.
struct SettingsUpdate {
  std::optional<uint32_t> monthly_budget_cents;
  bool pause_at_budget = false;
  std::optional<uint32_t> job_cap_cents;
  static models::json::Read<SettingsUpdate> from_json(const models::json::Value& v,
                                                      const std::string& path);
};

constexpr auto fields(models::json::Of<SettingsUpdate>) {
  namespace json = models::json;
  using R = SettingsUpdate;
  std::tuple members{
      json::optional("monthlyBudgetCents", &R::monthly_budget_cents),
      json::defaulted("pauseAtBudget", &R::pause_at_budget),
      json::optional("jobCapCents", &R::job_cap_cents),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct TopUp {
  // Whole cents in an unsigned 32-bit field, so -1 or 4294967296 makes the record unreadable,
  // while 0 reads here.
  uint32_t cents = 0;
  static models::json::Read<TopUp> from_json(const models::json::Value& v, const std::string& path);
};

constexpr auto fields(models::json::Of<TopUp>) {
  namespace json = models::json;
  std::tuple members{
      json::required("cents", &TopUp::cents),
  };
  return json::record<TopUp>(json::UnknownKeys::refuse, members);
}

// A voice turn or transcription the desktop app made itself; `usage` is checked by the route, so
// any value (null too) reads here.
struct VoiceUsage {
  // Kept as raw JSON, so the record can be read before the shape of the usage is known.
  models::json::Value usage;
  bool transcription = false;
  std::optional<std::string> via;
  static models::json::Read<VoiceUsage> from_json(const models::json::Value& v,
                                                  const std::string& path);
};

constexpr auto fields(models::json::Of<VoiceUsage>) {
  namespace json = models::json;
  using R = VoiceUsage;
  std::tuple members{
      json::required("usage", &R::usage),
      json::defaulted("transcription", &R::transcription),
      json::optional("via", &R::via),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct Allowance {
  // The type sets the only bound at this point: 256 is refused, but 101 still reads, so a limit of
  // 100 cannot be assumed from the record alone.
  uint8_t percent = 0;
  bool paused = false;
  static models::json::Read<Allowance> from_json(const models::json::Value& v,
                                                 const std::string& path);
};

constexpr auto fields(models::json::Of<Allowance>) {
  namespace json = models::json;
  using R = Allowance;
  std::tuple members{
      json::required("percent", &R::percent),
      json::defaulted("paused", &R::paused),
  };
  return json::record<R>(json::UnknownKeys::refuse, members);
}

struct JobCap {
  // Absent is kept apart from 0, so the code that sets the cap can tell the two requests apart.
  std::optional<uint32_t> cents;
  static models::json::Read<JobCap> from_json(const models::json::Value& v,
                                              const std::string& path);
};

constexpr auto fields(models::json::Of<JobCap>) {
  namespace json = models::json;
  std::tuple members{
      json::optional("cents", &JobCap::cents),
  };
  return json::record<JobCap>(json::UnknownKeys::refuse, members);
}

}  // namespace receipt::api
