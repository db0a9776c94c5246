#include "desktop/snap/routes.hpp"

#include <cmath>

#include "desktop/snap/snap.hpp"
#include "models/text.hpp"

namespace desktop::snap {

namespace {

constexpr double kMaxCoordinate = 100'000;
constexpr size_t kMaxTargetChars = 160;

bool acceptable(double v) {
  return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate;
}

}  // namespace

models::Result<http::Response> snap(app::AppState&, const app::Incoming&, SnapRequest request) {
  if (!acceptable(request.x) || !acceptable(request.y) ||
      models::text::char_count(request.target) > kMaxTargetChars)
    return std::unexpected(models::AppError::bad_request("Invalid pointing target."));
  // Handlers already run on the worker pool, so the lookup runs here; whatever stops it short
  // answers that the lookup stopped.
  try {
    auto [snapped, report] = snap_point(request.target, request.x, request.y);
    return app::answer(snap_response(snapped, report));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable("Pointing lookup stopped."));
  }
}

app::Route route() {
  return app::post_json<SnapRequest>("/desktop/snap", snap);
}

}  // namespace desktop::snap
