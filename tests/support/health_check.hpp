#pragma once
// GET /health answered over a state as the tests of its answer read it, and the permissions of a
// Mac that grants screen capture and not accessibility.

#include <gtest/gtest.h>

#include <string>

#include "app/app_state.hpp"
#include "app/health.hpp"
#include "app/permissions.hpp"

namespace testing_support {

class GrantedScreen final : public app::Permissions {
 public:
  bool screen_capture() const override { return true; }
  bool accessibility() const override { return false; }
};

inline models::Result<http::Response> health_of(const app::AppState& state) {
  http::Request request{"GET", "/health", {}, {}};
  return app::health(state, app::Incoming{request, {}});
}

// The body of the answer, once it is checked to be JSON with status 200 ("" when there is none).
inline std::string health_body(const app::AppState& state) {
  auto reply = health_of(state);
  EXPECT_TRUE(reply);
  if (!reply) return "";
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("content-type"), "application/json");
  return reply->body;
}

}  // namespace testing_support
