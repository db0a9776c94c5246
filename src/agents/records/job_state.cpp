#include "agents/records/job_state.hpp"

namespace agents::job {

using models::json::Object;
using models::json::Read;
using models::json::Unknown;
using models::json::Value;

namespace {

constexpr models::json::EnumTable<Continuation, 4> kContinuations{{
    {Continuation::KeepGoing, "keepGoing"},
    {Continuation::Resume, "resume"},
    {Continuation::Retry, "retry"},
    {Continuation::RunOn, "runOn"},
}};

Read<std::optional<uint64_t>> opt_u64(Object& o, std::string_view key) {
  return o.opt(key, models::json::as_u64);
}

}  // namespace

std::string_view to_string(Continuation c) {
  return models::json::enum_name(kContinuations, c);
}

std::optional<Continuation> parse_continuation(std::string_view text) {
  return models::json::enum_value(kContinuations, text);
}

Read<Continuation> continuation_from_json(const Value& v, const std::string& path) {
  return models::json::read_enum(kContinuations, v, path);
}

Read<TokenUsage> TokenUsage::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  TokenUsage usage;
  usage.input = JTRY(o.u64_or("input", 0));
  usage.cached_input = JTRY(o.u64_or("cachedInput", 0));
  usage.output = JTRY(o.u64_or("output", 0));
  usage.reasoning = JTRY(o.u64_or("reasoning", 0));
  usage.requests = JTRY(o.u32_or("requests", 0));
  return usage;
}

Value TokenUsage::to_json() const {
  Value out = Value::object();
  out["input"] = input;
  out["cachedInput"] = cached_input;
  out["output"] = output;
  out["reasoning"] = reasoning;
  out["requests"] = requests;
  return out;
}

Read<JobRepeat> JobRepeat::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  JobRepeat repeat;
  repeat.routine_id = JTRY(o.str("routineId"));
  repeat.title = JTRY(o.str("title"));
  repeat.description = JTRY(o.str("description"));
  repeat.paused = JTRY(o.boolean("paused"));
  repeat.next_run_at = JTRY(o.u64("nextRunAt"));
  repeat.schedule = JTRY(o.req("schedule", [](const Value& s, const std::string& p) -> Read<Value> {
    if (!s.is_object()) return std::unexpected(models::json::type_error(p, s, "a map"));
    return s;
  }));
  return repeat;
}

Value JobRepeat::to_json() const {
  Value out = Value::object();
  out["routineId"] = routine_id;
  out["title"] = title;
  out["description"] = description;
  out["paused"] = paused;
  out["nextRunAt"] = next_run_at;
  out["schedule"] = schedule;
  return out;
}

Read<JobState> JobState::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  JobState job;
  job.title = JTRY(o.str_or("title", {}));
  job.brief = JTRY(o.or_default("brief", JobBrief{}, JobBrief::from_json));
  job.request = JTRY(o.str_or("request", {}));
  job.segment = JTRY(o.u32_or("segment", 0));
  job.steps = JTRY(o.u32_or("steps", 0));
  job.progress = JTRY(o.list("progress", false, models::json::as_string));
  job.running_since = JTRY(opt_u64(o, "runningSince"));
  job.continuation = JTRY(o.opt("continuation", continuation_from_json));
  job.usage = JTRY(o.or_default("usage", TokenUsage{}, TokenUsage::from_json));
  job.safety_stop = JTRY(o.bool_or("safetyStop", false));
  job.repeat = JTRY(o.opt("repeat", JobRepeat::from_json));
  job.second_winds = JTRY(o.u32_or("secondWinds", 0));
  job.run_to_finish = JTRY(o.bool_or("runToFinish", false));
  job.unattended_since = JTRY(opt_u64(o, "unattendedSince"));
  job.unattended_parts = JTRY(o.u32_or("unattendedParts", 0));
  job.not_now_until = JTRY(opt_u64(o, "notNowUntil"));
  job.handoff = JTRY(o.opt("handoff", Handoff::from_json));
  return job;
}

Value JobState::to_json() const {
  Value out = Value::object();
  if (!title.empty()) out["title"] = title;
  if (!brief.empty()) out["brief"] = brief.to_json();
  if (!request.empty()) out["request"] = request;
  if (segment != 0) out["segment"] = segment;
  if (steps != 0) out["steps"] = steps;
  if (!progress.empty()) out["progress"] = progress;
  if (running_since) out["runningSince"] = *running_since;
  if (continuation) out["continuation"] = std::string(to_string(*continuation));
  if (usage.requests != 0) out["usage"] = usage.to_json();
  if (safety_stop) out["safetyStop"] = true;
  if (repeat) out["repeat"] = repeat->to_json();
  if (second_winds != 0) out["secondWinds"] = second_winds;
  if (run_to_finish) out["runToFinish"] = true;
  if (unattended_since) out["unattendedSince"] = *unattended_since;
  if (unattended_parts != 0) out["unattendedParts"] = unattended_parts;
  if (not_now_until) out["notNowUntil"] = *not_now_until;
  if (handoff) out["handoff"] = handoff->to_json();
  return out;
}

}  // namespace agents::job
