// The runtime on a simulated Mac: the desktop it sees is the scene named by OSTREL_SIM_DESKTOP.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/runtime_fixture.hpp"

namespace {

using testing_support::request_text;

// Only a missing reply returns early, as a null value, because the expectation above it does not
// leave the function and the reply is dereferenced next.
nlohmann::json health_of(const e2e::Runtime& rt) {
  auto reply = testing_support::exchange(rt.port, request_text("GET", "/health"));
  EXPECT_TRUE(reply);
  if (!reply) return {};
  EXPECT_EQ(reply->status, 200);
  return nlohmann::json::parse(reply->body);
}

TEST(SimDesktop, HealthReportsTheScenePermissions) {
  struct Case {
    const char* permissions;
    bool accessibility;
    bool screen;
  } cases[] = {
      {R"({"accessibility": true, "screenCapture": false})", true, false},
      {R"({"accessibility": false, "screenCapture": true})", false, true},
  };
  for (const auto& c : cases) {
    testing_support::TempDir scenes;
    auto scene = scenes / "scene.json";
    // The scene holds nothing but permissions, so a scene without displays, apps or a picture must
    // also be accepted.
    testing_support::write_file(scene, std::string(R"({"permissions": )") + c.permissions + "}");
    testing_support::ChildOptions options;
    options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
    e2e::Runtime rt(options);
    ASSERT_NE(rt.port, 0);
    auto health = health_of(rt);
    EXPECT_EQ(health["accessibilityPermission"], c.accessibility) << c.permissions;
    EXPECT_EQ(health["screenPermission"], c.screen) << c.permissions;
  }
}

TEST(SimDesktop, NoSceneMeansNothingGranted) {
  testing_support::ChildOptions options;
  // An empty optional removes the variable from the child's environment, so a scene set in the
  // shell that runs the tests cannot leak in.
  options.env.emplace_back("OSTREL_SIM_DESKTOP", std::nullopt);
  e2e::Runtime rt(options);
  ASSERT_NE(rt.port, 0);
  auto health = health_of(rt);
  EXPECT_EQ(health["accessibilityPermission"], false);
  EXPECT_EQ(health["screenPermission"], false);
}

TEST(SimDesktop, AnUnreadableSceneStopsTheStartUp) {
  testing_support::TempDir scenes;
  auto scene = scenes / "scene.json";
  // The key is misspelled on purpose. The file is valid JSON, so the refusal must come from the
  // check for unknown keys, and the message must name the key.
  testing_support::write_file(scene, R"({"permissions": {"acessibility": true}})");
  testing_support::ChildOptions options;
  options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
  testing_support::Child child(OSTREL_BINARY, options);
  ASSERT_TRUE(child.started());
  // Stdin is left open, so the exit can only come from the refused scene and not from the end of
  // input, which would stop a healthy runtime with status 0.
  ASSERT_TRUE(child.write_stdin(e2e::startup_line((scenes / "data").string())));
  auto status = child.wait(std::chrono::seconds(10));
  // The wait gives no status if the process is still running after ten seconds, so this must hold
  // before the value is read.
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  std::string err = child.read_stderr(std::chrono::seconds(1));
  EXPECT_TRUE(err.starts_with("Ostrel runtime: ")) << err;
  EXPECT_NE(err.find("acessibility"), std::string::npos) << err;
}

}  // namespace
