#include "app/root_records.hpp"

namespace app {

namespace json = models::json;

json::Read<WorkFolderRequest> WorkFolderRequest::from_json(const json::Value& v,
                                                           const std::string& path) {
  return json::read_record<WorkFolderRequest>(v, path);
}

json::Read<EmptyRequest> EmptyRequest::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<EmptyRequest>(v, path);
}

json::Read<RememberScreen> RememberScreen::from_json(const json::Value& v,
                                                     const std::string& path) {
  return json::read_record<RememberScreen>(v, path);
}

json::Read<AppendMemory> AppendMemory::from_json(const json::Value& v, const std::string& path) {
  return json::read_record<AppendMemory>(v, path);
}

}  // namespace app
