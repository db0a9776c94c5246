#include "main/routes.hpp"

#include "agents/api/routes.hpp"
#include "agents/drive_pause/routes/routes.hpp"
#include "agents/routes/routes.hpp"
#include "app/health.hpp"
#include "desktop/snap/routes.hpp"
#include "dictation/routes/routes.hpp"
#include "oneway/api/routes.hpp"
#include "provider/hosted_calls.hpp"
#include "provider/realtime_client_secret.hpp"
#include "receipt/routes.hpp"

namespace main_entry {

namespace {

void merge(app::Routes& routes, app::Routes fragment) {
  for (auto& route : fragment) routes.push_back(std::move(route));
}

}  // namespace

app::Routes routes() {
  app::Routes routes;
  // The root routes; features' root routes join here in their places as they become part of the
  // runtime.
  routes.push_back(app::health_route());
  routes.push_back(provider::client_secret_route());
  merge(routes, agents::routes::task_routes());
  routes.push_back(agents::drive_pause::takeover_stop_route());
  routes.push_back(desktop::snap::route());
  merge(routes, agents::routes::reply_routes());
  // The features' fragments, each in its fixed place.
  merge(routes, dictation::routes::routes());     // first
  merge(routes, agents::api::routes());           // third
  merge(routes, agents::drive_pause::routes());   // fourth
  merge(routes, provider::hosted_call_routes());  // eighth
  merge(routes, receipt::api::routes());          // ninth
  merge(routes, oneway::api::routes());           // eleventh
  return routes;
}

}  // namespace main_entry
