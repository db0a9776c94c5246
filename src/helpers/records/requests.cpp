/*
 * Turns the JSON bodies of helper edits and interview steps into typed records. Each reader only
 * names its type to the codec, which takes the rules from that type's fields overload in the
 * header, so a new member belongs there and not here. The routes name these types as their body
 * types and pass the revision on to the service.
 */
#include "helpers/records/requests.hpp"

namespace helpers {

namespace mj = models::json;

mj::Read<UpdateHelper> UpdateHelper::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<UpdateHelper>(v, path);
}

mj::Read<UpdateMemory> UpdateMemory::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<UpdateMemory>(v, path);
}

mj::Read<ArchiveHelper> ArchiveHelper::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<ArchiveHelper>(v, path);
}

mj::Read<InterviewAnswer> InterviewAnswer::from_json(const mj::Value& v, const std::string& path) {
  return mj::read_record<InterviewAnswer>(v, path);
}

mj::Read<InterviewRevision> InterviewRevision::from_json(const mj::Value& v,
                                                         const std::string& path) {
  return mj::read_record<InterviewRevision>(v, path);
}

}  // namespace helpers
