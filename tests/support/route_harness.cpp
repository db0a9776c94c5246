#include "support/route_harness.hpp"

#include <gtest/gtest.h>

namespace testing_support {

app::AppState route_state(app::AppState configuration) {
  if (!configuration.token) configuration.token = std::make_shared<const std::string>(kLocalToken);
  auto state = app::AppState::with_configuration(configuration);
  EXPECT_TRUE(state) << state.error().message;
  // A refused one is still served as given, so the test goes on to report what else it sees.
  return state ? std::move(*state) : configuration;
}

http::Request request(std::string method, std::string target, bool with_token) {
  http::Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  if (with_token) r.headers.emplace_back("Authorization", "Bearer " + kLocalToken);
  return r;
}

RouteHarness::RouteHarness(app::AppState configuration, app::Routes routes)
    : state_(route_state(std::move(configuration))), router_(state_, std::move(routes)) {}

http::Response RouteHarness::get(std::string target) const {
  return send(request("GET", std::move(target)));
}

http::Response RouteHarness::post(std::string target, std::string body,
                                  std::optional<std::string> content_type) const {
  http::Request r = request("POST", std::move(target));
  if (content_type) r.headers.emplace_back("Content-Type", std::move(*content_type));
  r.body = std::move(body);
  return send(r);
}

}  // namespace testing_support
