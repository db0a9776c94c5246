#include "agents/routes/helper_routing.hpp"

#include <utility>

#include "storage/history_store.hpp"

namespace helpers {

models::Result<models::StartAgent> route(const app::AppState& state, models::StartAgent request) {
  TRY_STATUS(request.validate());
  if (request.new_helper) return std::unexpected(models::AppError::bad_request(kNoNewHelpers));
  if (request.helper_id) {
    std::optional<Helper> found;
    if (state.history) {
      for (auto& h : state.history->helpers())
        if (h.id == *request.helper_id || h.slug == *request.helper_id) {
          found = std::move(h);
          break;
        }
    }
    if (!found) return std::unexpected(models::AppError::not_found(kHelperNotFound));
    if (found->archived) return std::unexpected(models::AppError::conflict(kHelperArchived));
    request.helper_id = found->id;
  }
  if (request.mode == models::TaskMode::Auto) {
    request.mode = models::TaskMode::Chat;
    request.allow_control = false;
  }
  return request;
}

}  // namespace helpers
