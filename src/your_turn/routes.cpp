#include "your_turn/routes.hpp"

#include "your_turn/probe.hpp"

namespace your_turn {

app::Route probe_route() {
  return app::post_json<ProbeRequest>(
      "/your-turn/probe",
      [](app::AppState& state, const app::Incoming&,
         const ProbeRequest& request) -> models::Result<http::Response> {
        TRY_STATUS(validate(request));
        // Without the process's own record (a test's state) the fingerprints cannot be compared
        // from one probe to the next, so the probe does not run.
        if (!state.lessons) return std::unexpected(models::AppError::unavailable(kStopped));
        try {
          const ProbeResult out = native::probe(request, *state.lessons);
          return http::Response::json(200, models::json::dump(models::json::write(out)));
        } catch (...) {
          return std::unexpected(models::AppError::unavailable(kStopped));
        }
      });
}

}  // namespace your_turn
