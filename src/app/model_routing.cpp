#include "app/model_routing.hpp"

namespace routing {

bool is_model_identifier(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

models::Status ModelRouting::validate() const {
  for (const std::string* name : {&agent, &chat, &deep})
    if (!is_model_identifier(*name))
      return std::unexpected(models::AppError::bad_request(kInvalidModels));
  return models::ok();
}

}  // namespace routing
