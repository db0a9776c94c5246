#pragma once
// The router without a socket: a state and the routes under test go in, requests come out as the
// answers the server would write. The state is built by `AppState::with_configuration` from what
// the test sets, with the harness's own token.

#include <optional>
#include <string>

#include "app/router.hpp"

namespace testing_support {

inline const std::string kLocalToken = "tok_" + std::string(40, 'x') + "-_Z9";

// `configuration` with the harness's token (unless it brings one) through
// `AppState::with_configuration`; a refused configuration fails the test.
app::AppState route_state(app::AppState configuration = {});

// A request with the harness's bearer token, or without any.
http::Request request(std::string method, std::string target, bool with_token = true);

class RouteHarness {
 public:
  RouteHarness(app::AppState configuration, app::Routes routes);

  http::Response send(const http::Request& request) const { return router_.route(request); }
  http::Response get(std::string target) const;
  // A POST with the body and, unless it is none, that content type.
  http::Response post(std::string target, std::string body,
                      std::optional<std::string> content_type = "application/json") const;

  const app::Router& router() const { return router_; }
  // A copy of the state the router hands its handlers: the same services.
  const app::AppState& state() const { return state_; }

 private:
  app::AppState state_;
  app::Router router_;
};

}  // namespace testing_support
