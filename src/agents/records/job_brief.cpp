#include "agents/records/job_brief.hpp"

namespace agents::job {

using models::json::Object;
using models::json::Read;
using models::json::Unknown;
using models::json::Value;

Read<JobBrief> JobBrief::from_json(const Value& v, const std::string& path) {
  auto o = JTRY(Object::open(v, path, Unknown::skip));
  JobBrief brief;
  brief.goal = JTRY(o.str_or("goal", {}));
  brief.rules = JTRY(o.list("rules", false, models::json::as_string));
  brief.tone = JTRY(o.str_or("tone", {}));
  return brief;
}

Value JobBrief::to_json() const {
  Value out = Value::object();
  if (!goal.empty()) out["goal"] = goal;
  if (!rules.empty()) out["rules"] = rules;
  if (!tone.empty()) out["tone"] = tone;
  return out;
}

}  // namespace agents::job
