#include "desktop/snap/snap_request.hpp"

namespace desktop::snap {

namespace json = models::json;

json::Read<SnapRequest> SnapRequest::from_json(const json::Value& v, const std::string& path) {
  SnapRequest out;
  if (v.is_array()) {
    if (v.size() < 2 || v.size() > 3)
      return std::unexpected(
          json::shape_error(path, "invalid length " + std::to_string(v.size()) +
                                      ", expected struct SnapRequest with 3 elements"));
    out.x = JTRY(json::as_f64(v[0], json::element_path(path, 0)));
    out.y = JTRY(json::as_f64(v[1], json::element_path(path, 1)));
    if (v.size() > 2) out.target = JTRY(json::as_string(v[2], json::element_path(path, 2)));
    return out;
  }
  auto o = JTRY(json::Object::open(v, path, json::Unknown::refuse));
  out.x = JTRY(o.req("x", json::as_f64));
  out.y = JTRY(o.req("y", json::as_f64));
  out.target = JTRY(o.str_or("target", ""));
  JTRY(o.finish());
  return out;
}

}  // namespace desktop::snap
