/*
 * Hands the parsed body to the shared record reader; `fields` beside the struct describes the
 * accepted members.
 */
#include "dictation/session/start_request.hpp"

namespace dictation::session {

models::json::Read<StartRequest> StartRequest::from_json(const models::json::Value& v,
                                                         const std::string& path) {
  return models::json::read_record<StartRequest>(v, path);
}

}  // namespace dictation::session
