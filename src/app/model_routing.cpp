/*
 * Applies one naming rule to single model names and to the three configured ones, stopping at the
 * first that fails.
 */
#include "app/model_routing.hpp"

#include "models/text.hpp"

namespace routing {

bool is_model_identifier(std::string_view name) {
  return models::text::is_ascii_identifier(name, "._-", 1, 100);
}

models::Status ModelRouting::validate() const {
  for (const std::string* name : {&agent, &chat, &deep})
    if (!is_model_identifier(*name))
      return std::unexpected(models::AppError::bad_request(kInvalidModels));
  return models::ok();
}

}  // namespace routing
