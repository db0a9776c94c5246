#include "look/api/routes.hpp"

#include "agents/registry/registry.hpp"
#include "look/read.hpp"
#include "look/sources.hpp"
#include "look/veil.hpp"

namespace look::api {

namespace {

using Reply = models::Result<http::Response>;

// The screen work runs here, on the worker that holds the request; whatever stops it short of an
// answer is the route's own 503, never a half-made answer.
template <class F>
Reply screen_work(F work) {
  try {
    auto answer = work();
    if (!answer) return std::unexpected(std::move(answer).error());
    return http::Response::json(200, models::json::dump(answer->to_json()));
  } catch (...) {
    return std::unexpected(models::AppError::unavailable(kScreenWorkStopped));
  }
}

Reply read(app::AppState&, const app::Incoming&, ReadRequest request) {
  return screen_work([&] {
    Native sources;
    return read_with(sources, request);
  });
}

Reply veil(app::AppState&, const app::Incoming&, VeilRequest request) {
  return screen_work([&] {
    Native sources;
    return veil_with(sources, request);
  });
}

Reply never_show(app::AppState& state, const app::Incoming&, NeverShowRequest request) {
  if (!state.agents)
    return std::unexpected(models::AppError::unavailable("Agent tasks are not available."));
  const size_t apps = TRY(state.agents->set_never_show(request.never_show));
  return http::Response::json(200, models::json::dump(models::json::Value{{"apps", apps}}));
}

}  // namespace

app::Routes routes() {
  return {
      app::post_json<ReadRequest>("/look/read", read),
      app::post_json<VeilRequest>("/look/veil", veil),
      app::post_json<NeverShowRequest>("/look/never-show", never_show),
  };
}

}  // namespace look::api
