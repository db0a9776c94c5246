/*
 * Converts the job brief to and from JSON through the field table declared beside the record.
 */
#include "agents/records/job_brief.hpp"

namespace agents::job {

using models::json::Read;
using models::json::Value;

Read<JobBrief> JobBrief::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<JobBrief>(v, path);
}

Value JobBrief::to_json() const {
  return models::json::write_record(*this);
}

}  // namespace agents::job
