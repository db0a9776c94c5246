#include "main/routes.hpp"

#include <initializer_list>

#include "agents/api/routes.hpp"
#include "agents/drive_pause/routes/routes.hpp"
#include "agents/routes/routes.hpp"
#include "app/health.hpp"
#include "browser/routes.hpp"
#include "chalk/routes.hpp"
#include "connectors/api/routes.hpp"
#include "debrief/routes.hpp"
#include "desktop/snap/routes.hpp"
#include "dictation/routes/routes.hpp"
#include "error_whisper/routes.hpp"
#include "files_api/routes.hpp"
#include "helpers/routes.hpp"
#include "ink/routes.hpp"
#include "look/api/routes.hpp"
#include "margin/routes.hpp"
#include "onboarding/routes.hpp"
#include "oneway/api/routes.hpp"
#include "park/routes.hpp"
#include "ping_me/routes.hpp"
#include "postcard/routes.hpp"
#include "provider/hosted_calls.hpp"
#include "provider/realtime_client_secret.hpp"
#include "real_check/real_check.hpp"
#include "receipt/routes.hpp"
#include "red_pen/red_pen.hpp"
#include "routines/routes.hpp"
#include "voice/language_routes.hpp"
#include "voice_memory/routes.hpp"
#include "your_turn/routes.hpp"

namespace main_entry {

namespace {

void merge(app::Routes& routes, app::Routes fragment) {
  for (auto& route : fragment) routes.push_back(std::move(route));
}

// The root routes; features' root routes join here in their places as they become part of the
// runtime.
app::Routes root_routes() {
  app::Routes routes;
  routes.push_back(app::health_route());
  merge(routes, connectors::api::routes());
  // A regular voice session starts the fold of earlier voice-memory days.
  routes.push_back(provider::client_secret_route(voice_memory::start_background_fold));
  merge(routes, agents::routes::task_routes());
  routes.push_back(agents::drive_pause::takeover_stop_route());
  routes.push_back(desktop::snap::route());
  merge(routes, agents::routes::reply_routes());
  merge(routes, voice_memory::routes());
  routes.push_back(your_turn::probe_route());
  return routes;
}

}  // namespace

app::Routes routes() {
  // The root routes first, then the features' fragments, in this fixed order.
  const std::initializer_list<app::Routes (*)()> in_order = {
      root_routes,
      dictation::routes::routes,
      [] { return agents::api::routes(); },
      agents::drive_pause::routes,
      voice::language::routes,
      provider::hosted_call_routes,
      receipt::api::routes,
      oneway::api::routes,
      helpers::routes,
      onboarding::routes,
      routines::routes,
      look::api::routes,
      error_whisper::routes,
      browser::routes,
      files_api::routes,
      park::routes,
      ping_me::routes,
      margin::routes,
      chalk::routes,
      ink::routes,
      postcard::routes,
      real_check::routes,
      red_pen::routes,
      // Last of all, as the debrief's one route.
      debrief::routes,
  };
  app::Routes routes;
  for (auto fragment : in_order) merge(routes, fragment());
  return routes;
}

std::expected<std::shared_ptr<const app::Router>, std::string> api_router(app::AppState state,
                                                                          app::Routes routes) {
  auto router = std::make_shared<const app::Router>(std::move(state), std::move(routes));
  if (!router->duplicates().empty())
    return std::unexpected("The route " + router->duplicates().front() + " is registered twice.");
  return router;
}

}  // namespace main_entry
