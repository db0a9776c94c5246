#include "ink/routes.hpp"

#include "ink/read.hpp"
#include "ink/window_at.hpp"

namespace ink {

namespace {

// The window list and the path query block; they run on the worker that holds the request, and
// whatever stops them short of an answer is the route's own 503.
models::Result<http::Response> window_at_route(app::AppState&, const app::Incoming&,
                                               const WindowAtRequest& request) {
  try {
    const WindowAtResponse answer = TRY(locate(request));
    return http::Response::json(200, models::json::dump(models::json::write(answer)));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kWindowNotFound));
  }
}

}  // namespace

app::Routes routes() {
  return {
      app::post_json<WindowAtRequest>("/ink/window-at", window_at_route),
      app::post_json<ReadRequest>("/ink/read",
                                  [](app::AppState& state, const app::Incoming&,
                                     const ReadRequest& request) { return read(state, request); }),
  };
}

}  // namespace ink
