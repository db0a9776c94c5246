#pragma once
// The router without a socket: a state and the routes under test go in, requests come out as the
// answers the server would write. The state is built by `AppState::with_configuration` from what
// the test sets, with the harness's own token.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The methods tried on every path of a table: those a path does not answer get 405.
inline const std::vector<std::string> kTriedMethods = {"GET", "HEAD",   "POST",
                                                       "PUT", "DELETE", "OPTIONS"};

// One path of a route table, with what the router must make of it: the pattern it reaches (a
// literal segment wins over a parameter where both match the path) and that pattern's routes.
struct TablePath {
  std::string path;
  std::string pattern;
  std::vector<std::pair<std::string, app::BodyKind>> routes;  // method and body, table order

  // The methods as `Allow` lists them: in the table's order, HEAD after GET.
  std::string allow() const;
  // Whether the path answers `method` (HEAD where it answers GET).
  bool answers(std::string_view method) const;
};

// The pattern with `value` in each of its parameters.
std::string sample_path(std::string_view pattern, std::string_view value);

// Every path of the table, so that tests derive their cases from the table instead of listing
// routes: each pattern with the sample "x" in each parameter, and with each literal that another
// pattern has in the parameter's place (where that pattern, matching the whole path, wins).
std::vector<TablePath> table_paths(const app::Routes& routes);

// Paths beside the table's that no route matches: a pattern with a trailing slash, a pattern with
// an empty parameter, and each leading part of a pattern that is no path of the table.
std::vector<std::string> near_misses(const app::Routes& routes);

}  // namespace testing_support
