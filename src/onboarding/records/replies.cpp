/*
 * Reads the model's replies by handing each type's member table from the header to the shared
 * record reader, which reports a bad shape through the Read result.
 */
#include "onboarding/records/replies.hpp"

namespace onboarding {

namespace mj = models::json;

mj::Read<NextLine> NextLine::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<NextLine>(v, path);
}

mj::Read<StarterHelper> StarterHelper::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<StarterHelper>(v, path);
}

mj::Read<StarterPlan> StarterPlan::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<StarterPlan>(v, path);
}

}  // namespace onboarding
