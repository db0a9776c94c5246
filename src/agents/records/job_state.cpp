#include "agents/records/job_state.hpp"

namespace agents::job {

using models::json::Read;
using models::json::Value;

Read<TokenUsage> TokenUsage::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<TokenUsage>(v, path);
}
Value TokenUsage::to_json() const {
  return models::json::write_record(*this);
}

Read<JobRepeat> JobRepeat::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<JobRepeat>(v, path);
}
Value JobRepeat::to_json() const {
  return models::json::write_record(*this);
}

Read<JobState> JobState::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<JobState>(v, path);
}
Value JobState::to_json() const {
  return models::json::write_record(*this);
}

}  // namespace agents::job
