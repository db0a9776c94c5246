#include "agents/routes/helper_routing.hpp"

#include <utility>

namespace helpers {

models::Result<models::StartAgent> route(const app::AppState&, models::StartAgent request) {
  TRY_STATUS(request.validate());
  if (request.helper_id) return std::unexpected(models::AppError::bad_request(kUnknownHelper));
  if (request.new_helper) return std::unexpected(models::AppError::bad_request(kNoNewHelpers));
  return request;
}

}  // namespace helpers
