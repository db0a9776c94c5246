#include "chalk/routes.hpp"

#include "chalk/scan.hpp"

namespace chalk {

namespace {

// The scan runs on the worker that holds the request; whatever stops it short of an answer is the
// route's own 503, never a half-made answer.
models::Result<http::Response> scan_route(app::AppState&, const app::Incoming&,
                                          const ScanRequest& request) {
  try {
    ScanResponse answer = TRY(scan(request));
    return http::Response::json(200, models::json::dump(models::json::write(answer)));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kScanStopped));
  }
}

}  // namespace

app::Routes routes() {
  return {app::post_json<ScanRequest>("/clips/scan", scan_route)};
}

}  // namespace chalk
