/*
 * Reads the three request bodies through the shared record reader, each by the `fields` table
 * declared beside its type, passing `path` on as given.
 */
#include "agents/api/job_requests.hpp"

namespace agents::api {

using models::json::Read;
using models::json::Value;

Read<RunToFinish> RunToFinish::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<RunToFinish>(v, path);
}
Read<FollowupHandedOff> FollowupHandedOff::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<FollowupHandedOff>(v, path);
}
Read<StartHandedOff> StartHandedOff::from_json(const Value& v, const std::string& path) {
  return models::json::read_record<StartHandedOff>(v, path);
}

}  // namespace agents::api
