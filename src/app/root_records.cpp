#include "app/root_records.hpp"

namespace app {

namespace json = models::json;

namespace {

// An array form must hold the required values and may hold the optional ones after them.
json::Read<void> check_length(const json::Value& v, const std::string& path, size_t required,
                              size_t total, std::string_view name) {
  if (v.size() >= required && v.size() <= total) return {};
  return std::unexpected(json::shape_error(
      path, "invalid length " + std::to_string(v.size()) + ", expected struct " +
                std::string(name) + " with " + std::to_string(total) + " elements"));
}

json::Read<std::optional<std::string>> optional_string(const json::Value& v,
                                                       const std::string& path) {
  if (v.is_null()) return std::optional<std::string>{};
  return JTRY(json::as_string(v, path));
}

}  // namespace

json::Read<WorkFolderRequest> WorkFolderRequest::from_json(const json::Value& v,
                                                           const std::string& path) {
  WorkFolderRequest out;
  if (v.is_array()) {
    JTRY(check_length(v, path, 1, 1, "WorkFolderRequest"));
    out.path = JTRY(json::as_string(v[0], json::element_path(path, 0)));
    return out;
  }
  auto o = JTRY(json::Object::open(v, path, json::Unknown::refuse));
  out.path = JTRY(o.str("path"));
  JTRY(o.finish());
  return out;
}

json::Read<EmptyRequest> EmptyRequest::from_json(const json::Value& v, const std::string& path) {
  if (v.is_array()) {
    JTRY(check_length(v, path, 0, 0, "EmptyRequest"));
    return EmptyRequest{};
  }
  auto o = JTRY(json::Object::open(v, path, json::Unknown::refuse));
  JTRY(o.finish());
  return EmptyRequest{};
}

json::Read<RememberScreen> RememberScreen::from_json(const json::Value& v,
                                                     const std::string& path) {
  RememberScreen out;
  if (v.is_array()) {
    JTRY(check_length(v, path, 1, 2, "RememberScreen"));
    out.dataUrl = JTRY(json::as_string(v[0], json::element_path(path, 0)));
    if (v.size() > 1) out.question = JTRY(optional_string(v[1], json::element_path(path, 1)));
    return out;
  }
  auto o = JTRY(json::Object::open(v, path, json::Unknown::refuse));
  out.dataUrl = JTRY(o.str("dataUrl"));
  out.question = JTRY(o.opt_str("question"));
  JTRY(o.finish());
  return out;
}

json::Read<AppendMemory> AppendMemory::from_json(const json::Value& v, const std::string& path) {
  AppendMemory out;
  if (v.is_array()) {
    JTRY(check_length(v, path, 2, 2, "AppendMemory"));
    out.role = JTRY(json::read<models::Role>(v[0], json::element_path(path, 0)));
    out.text = JTRY(json::as_string(v[1], json::element_path(path, 1)));
    return out;
  }
  auto o = JTRY(json::Object::open(v, path, json::Unknown::refuse));
  out.role = JTRY(o.req("role", json::read<models::Role>));
  out.text = JTRY(o.str("text"));
  JTRY(o.finish());
  return out;
}

}  // namespace app
