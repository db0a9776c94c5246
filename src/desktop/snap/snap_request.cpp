#include "desktop/snap/snap_request.hpp"

namespace desktop::snap {

namespace json = models::json;

json::Read<SnapRequest> SnapRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<SnapRequest>(v, path);
}

}  // namespace desktop::snap
