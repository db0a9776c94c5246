#pragma once
// The job brief: goal, rules and tone kept from the user's own words for the whole job.
// Only the record and its JSON form live here; the operations that fill it belong to the job code.

#include <string>
#include <vector>

#include "models/codec.hpp"

namespace agents::job {

struct JobBrief {
  std::string goal;
  std::vector<std::string> rules;
  std::string tone;

  // Goal, rules and tone all empty.
  bool empty() const { return goal.empty() && rules.empty() && tone.empty(); }

  static models::json::Read<JobBrief> from_json(const models::json::Value& v,
                                                const std::string& path = {});
  models::json::Value to_json() const;

  bool operator==(const JobBrief&) const = default;
};

// Every member may be missing; members with other names are ignored; empty members are left out.
constexpr auto fields(models::json::Of<JobBrief>) {
  namespace json = models::json;
  using R = JobBrief;
  std::tuple members{
      json::defaulted("goal", &R::goal).omit_empty(),
      json::defaulted("rules", &R::rules).omit_empty(),
      json::defaulted("tone", &R::tone).omit_empty(),
  };
  return json::record<R>(json::UnknownKeys::skip, members);
}

}  // namespace agents::job
