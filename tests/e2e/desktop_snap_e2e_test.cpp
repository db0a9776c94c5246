// POST /desktop/snap on the real runtime over a simulated desktop: which control lies at, or near,
// a screen point.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/runtime_fixture.hpp"

namespace {

using testing_support::request_text;

// TextEdit's Save dialog: a Save button with its own text, a Cancel button and a name field.
constexpr const char* kDialogScene = R"({
  "permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
  "apps": [{
    "pid": 501, "name": "TextEdit", "frontmost": true,
    "windows": [{"id": 11, "bounds": [150, 150, 400, 250],
      "root": {"id": "dialog", "role": "AXWindow", "frame": [150, 150, 400, 250], "children": [
        {"id": "save", "role": "AXButton", "title": "Save", "frame": [300, 300, 80, 24],
         "actions": ["AXPress"], "children": [
           {"id": "save-text", "role": "AXStaticText", "value": "Save", "frame": [305, 304, 70, 16]}]},
        {"id": "cancel", "role": "AXButton", "title": "Cancel", "frame": [200, 300, 80, 24]},
        {"id": "name", "role": "AXTextField", "value": "", "frame": [200, 200, 180, 24]}]}}]
  }]
})";

// Each test calls start() once with its scene, then posts points to the runtime it launched;
// before that runtime_ is null and post() would dereference nothing.
class DesktopSnap : public ::testing::Test {
 protected:
  // The scene must be on disk before the runtime starts, because the child process learns of it
  // only through the environment variable holding its path. ASSERT_NE needs a function returning
  // void, so start() hands back no value.
  void start(const char* scene_text) {
    auto scene = scenes_ / "scene.json";
    testing_support::write_file(scene, scene_text);
    testing_support::ChildOptions options;
    options.env.emplace_back("OSTREL_SIM_DESKTOP", scene.string());
    runtime_ = std::make_unique<e2e::Runtime>(options);
    ASSERT_NE(runtime_->port, 0);
  }

  // Gives back the raw reply, so a test can look at refusals; `type` is replaceable for the case
  // that sends something other than JSON.
  std::optional<testing_support::HttpReply> post(const std::string& body,
                                                 const char* type = "application/json") {
    return testing_support::exchange(
        runtime_->port, request_text("POST", "/desktop/snap",
                                     {e2e::bearer(), std::string("Content-Type: ") + type}, body));
  }

  // For requests that must succeed. It returns a value, so it uses EXPECT and an early return
  // instead of ASSERT. A body that is not JSON becomes a discarded value rather than an exception.
  nlohmann::json snap(const std::string& body) {
    auto reply = post(body);
    EXPECT_TRUE(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, 200) << reply->body;
    return nlohmann::json::parse(reply->body, nullptr, false);
  }

  // Declared before runtime_, so it is destroyed after it: the scene's folder outlives the process
  // that was given its path.
  testing_support::TempDir scenes_;
  std::unique_ptr<e2e::Runtime> runtime_;
};

TEST_F(DesktopSnap, FindsTheNamedControlAndTheOneUnderThePoint) {
  start(kDialogScene);
  // The point (210, 210) lies in the name field, which spans 200 to 380 by 200 to 224, so only the
  // words of the target can lead to Save.
  auto named = snap(R"({"x": 210, "y": 210, "target": "click the Save button"})");
  // The snapped x and y are the control's centre: 300 + 80/2 = 340 and 300 + 24/2 = 312. The
  // "selected" rectangle checked below keeps the top left corner, 300 and 300.
  EXPECT_EQ(named["snapped"], nlohmann::json::parse(R"({"x": 340.0, "y": 312.0, "width": 80.0,
                                                        "height": 24.0, "role": "AXButton",
                                                        "label": "Save"})"));
  const auto& d = named["diagnostics"];
  EXPECT_EQ(d["outcome"], "matched");
  EXPECT_EQ(d["named"], "matched");
  EXPECT_EQ(d["method"], "exact-name");
  EXPECT_EQ(d["scopeRole"], "AXWindow");
  EXPECT_EQ(d["scopePid"], 501);
  EXPECT_EQ(d["selectedRole"], "AXButton");
  EXPECT_EQ(d["selected"],
            nlohmann::json::parse(R"({"x":300.0,"y":300.0,"width":80.0,"height":24.0})"));
  // The window, the Save button, the text inside it, the Cancel button and the name field make
  // five.
  EXPECT_EQ(d["nodes"], 5);
  EXPECT_EQ(d["candidates"], 2);
  EXPECT_LE(d["elapsedMs"].get<int64_t>(), 60'000);

  // Without a target the position alone decides: (240, 310) is inside Cancel, which spans 200 to
  // 280 by 300 to 324.
  auto under = snap(R"({"x": 240, "y": 310})");
  EXPECT_EQ(under["snapped"]["label"], "Cancel");
  EXPECT_EQ(under["diagnostics"]["named"], "empty-target");
  EXPECT_EQ(under["diagnostics"]["method"], "under-point");

  // This point is on the display but outside the dialog, which ends at (550, 400), so even a name
  // that exists there finds nothing.
  auto none = snap(R"({"x": 1300, "y": 850, "target": "Save"})");
  EXPECT_TRUE(none["snapped"].is_null());
  EXPECT_EQ(none["diagnostics"]["outcome"], "no-match");
  EXPECT_EQ(none["diagnostics"]["named"], "hit-unavailable");
}

TEST_F(DesktopSnap, RefusesBadInput) {
  start(kDialogScene);
  // Coordinates are accepted up to 100000 either way and targets up to 160 characters, both
  // inclusive: the row with exactly those values gets 200, while 100000.5, -100001 and 161
  // characters get 400. A missing, unknown, mistyped or repeated member gives 422, and JSON that
  // breaks off gives 400.
  struct Case {
    std::string body;
    int status;
    const char* error;  // the JSON error text, when the handler answers
  } cases[] = {
      {R"({"x": 100000.5, "y": 1})", 400, "Invalid pointing target."},
      {R"({"x": 1, "y": -100001})", 400, "Invalid pointing target."},
      {R"({"x": 1, "y": 2, "target": ")" + std::string(161, 't') + "\"}", 400,
       "Invalid pointing target."},
      {R"({"x": 100000, "y": -100000, "target": ")" + std::string(160, 't') + "\"}", 200, nullptr},
      {R"({"y": 1})", 422, nullptr},
      {R"({"x": 1, "y": 1, "button": "left"})", 422, nullptr},
      {R"({"x": "1", "y": 1})", 422, nullptr},
      {R"({"x": 1, "y": 1, "x": 2})", 422, nullptr},
      {R"({"x": 1,)", 400, nullptr},
  };
  for (const Case& c : cases) {
    auto reply = post(c.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << c.body;
    // Rows with a null error check the status alone.
    if (c.error) {
      EXPECT_EQ(nlohmann::json::parse(reply->body)["error"], c.error) << c.body;
    }
  }
  // The body is valid here, so the content type is the only ground for refusing.
  auto wrong_type = post(R"({"x": 1, "y": 1})", "text/plain");
  ASSERT_TRUE(wrong_type);
  EXPECT_EQ(wrong_type->status, 415);
}

TEST_F(DesktopSnap, WithoutAccessibilityNothingIsFound) {
  // The missing permission is an outcome in a normal 200 reply, not an HTTP error, which is why
  // snap() can be used.
  start(R"({"permissions": {"accessibility": false}})");
  auto reply = snap(R"({"x": 10, "y": 10, "target": "Save"})");
  EXPECT_TRUE(reply["snapped"].is_null());
  EXPECT_EQ(reply["diagnostics"]["outcome"], "not-trusted");
  EXPECT_EQ(reply["diagnostics"]["named"], "not-started");
}

}  // namespace
