/*
 * Reads small request bodies: Id and SuppressText go through their field tables, while Empty,
 * which has none, checks by hand for an object without members.
 */
#include "dictation/requests.hpp"

namespace dictation {

namespace json = models::json;

json::Read<Empty> Empty::from_json(const json::Value& v, const std::string& path) {
  if (!v.is_object()) return std::unexpected(json::type_error(path, v, "struct Empty"));
  if (!v.empty()) {
    // With several members, only the first in iteration order is named.
    const std::string key = v.begin().key();
    return std::unexpected(json::shape_error(json::member_path(path, key),
                                             "unknown field `" + key + "`, there are no fields"));
  }
  return Empty{};
}

json::Read<Id> Id::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<Id>(v, path);
}

json::Read<SuppressText> SuppressText::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<SuppressText>(v, path);
}

}  // namespace dictation
