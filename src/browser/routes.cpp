/*
 * Exposes the browser bridge held in the app state over HTTP; the handlers keep nothing
 * themselves, so each answer reflects the bridge at the moment of the call.
 */
#include "browser/routes.hpp"

#include "app/root_records.hpp"
#include "browser/bridge.hpp"

namespace browser {

app::Routes routes() {
  app::Routes routes;
  routes.push_back(app::quick_get(
      "/browser/status",
      [](const app::AppState& state, const app::Incoming&) -> models::Result<http::Response> {
        return http::Response::json(200, models::json::dump(state.browser->status().to_json()));
      }));
  routes.push_back(app::post_json<app::EmptyRequest>(
      "/browser/disconnect",
      [](app::AppState& state, const app::Incoming&,
         const app::EmptyRequest&) -> models::Result<http::Response> {
        // The body reports what the bridge's own disconnect returned.
        return app::answer(models::json::Sorted{{"disconnected", state.browser->disconnect()}});
      }));
  return routes;
}

}  // namespace browser
