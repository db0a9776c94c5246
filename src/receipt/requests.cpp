#include "receipt/requests.hpp"

namespace receipt::api {

namespace {

using models::json::Object;
using models::json::Read;
using models::json::Unknown;
using models::json::Value;

Read<Object> open(const Value& v, const std::string& path) {
  return Object::open(v, path, Unknown::refuse);
}

}  // namespace

Read<MonthQuery> MonthQuery::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  MonthQuery q;
  q.month = JTRY(o.opt_str("month"));
  JTRY(o.finish());
  return q;
}

Read<DayQuery> DayQuery::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  DayQuery q;
  q.day = JTRY(o.str("day"));
  JTRY(o.finish());
  return q;
}

Read<SettingsUpdate> SettingsUpdate::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  SettingsUpdate u;
  u.monthly_budget_cents = JTRY(o.opt("monthlyBudgetCents", models::json::as_u32));
  u.pause_at_budget = JTRY(o.bool_or("pauseAtBudget", false));
  u.job_cap_cents = JTRY(o.opt("jobCapCents", models::json::as_u32));
  JTRY(o.finish());
  return u;
}

Read<TopUp> TopUp::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  TopUp t;
  t.cents = JTRY(o.u32("cents"));
  JTRY(o.finish());
  return t;
}

Read<VoiceUsage> VoiceUsage::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  VoiceUsage r;
  const Value* usage = o.get("usage");
  if (usage == nullptr) return std::unexpected(o.missing("usage"));
  r.usage = *usage;
  r.transcription = JTRY(o.bool_or("transcription", false));
  r.via = JTRY(o.opt_str("via"));
  JTRY(o.finish());
  return r;
}

Read<Allowance> Allowance::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  Allowance a;
  a.percent = JTRY(o.req("percent", models::json::as_u8));
  a.paused = JTRY(o.bool_or("paused", false));
  JTRY(o.finish());
  return a;
}

Read<JobCap> JobCap::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(open(v, path));
  JobCap c;
  c.cents = JTRY(o.opt("cents", models::json::as_u32));
  JTRY(o.finish());
  return c;
}

}  // namespace receipt::api
