#include "postcard/routes.hpp"

#include <cmath>
#include <memory>

#include "postcard/native.hpp"
#include "postcard/phrase.hpp"
#include "postcard/resolve.hpp"
#include "postcard/target.hpp"

namespace postcard {

namespace {

using models::AppError;
using Reply = models::Result<http::Response>;

constexpr double kMaxPoint = 100'000;

template <class R>
http::Response written(const R& record) {
  return http::Response::json(200, models::json::dump(models::json::write(record)));
}

// The runtime's one set of woken apps; a state without it (a test's) wakes into a set of its own.
std::shared_ptr<WokenApps> woken_of(const app::AppState& state) {
  return state.postcard_woken ? state.postcard_woken : std::make_shared<WokenApps>();
}

Reply identify(app::AppState& state, const app::Incoming&, const IdentifyRequest& request) {
  if (!std::isfinite(request.x) || !std::isfinite(request.y) || std::abs(request.x) > kMaxPoint ||
      std::abs(request.y) > kMaxPoint)
    return std::unexpected(AppError::bad_request(kBadClick));
  try {
    return written(native::identify(request.x, request.y, *woken_of(state)));
  } catch (...) {
    return std::unexpected(AppError::unavailable(kIdentifyStopped));
  }
}

Reply resolve(app::AppState& state, const app::Incoming&, const ResolveRequest& request) {
  if (!valid_bundle_id(request.bundle_id))
    return std::unexpected(AppError::bad_request(kUnreadableApp));
  TRY_STATUS(validate_target(request.target));
  try {
    return written(native::resolve(request, *woken_of(state)));
  } catch (...) {
    return std::unexpected(AppError::unavailable(kResolveStopped));
  }
}

}  // namespace

app::Routes routes() {
  return {
      app::post_json<IdentifyRequest>("/postcards/identify", identify),
      app::post_json<ResolveRequest>("/postcards/resolve", resolve),
      app::post_json<phrase::PhraseRequest>(
          "/postcards/phrase",
          [](app::AppState& state, const app::Incoming&, const phrase::PhraseRequest& request) {
            return phrase::tidy(state, request);
          }),
  };
}

}  // namespace postcard
