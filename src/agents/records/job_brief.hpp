#pragma once
// The job brief: goal, rules and tone kept from the user's own words for the whole job.
// Only the record and its JSON form live here; the operations that fill it belong to the job code.

#include <string>
#include <vector>

#include "models/json.hpp"

namespace agents::job {

struct JobBrief {
  std::string goal;
  std::vector<std::string> rules;
  std::string tone;

  // Goal, rules and tone all empty.
  bool empty() const { return goal.empty() && rules.empty() && tone.empty(); }

  // Every member may be missing; members with other names are ignored.
  static models::json::Read<JobBrief> from_json(const models::json::Value& v,
                                                const std::string& path = {});
  // Empty members are left out.
  models::json::Value to_json() const;

  bool operator==(const JobBrief&) const = default;
};

}  // namespace agents::job
