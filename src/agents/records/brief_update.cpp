/*
 * Reads a brief change from JSON through the shared record reader, using the header's field table.
 */
#include "agents/records/brief_update.hpp"

namespace agents::api {

models::json::Read<BriefUpdate> BriefUpdate::from_json(const models::json::Value& v,
                                                       const std::string& path) {
  return models::json::read_record<BriefUpdate>(v, path);
}

}  // namespace agents::api
