// Clip scans, ink, postcards and lesson checks through the real runtime on a simulated editor:
// each route answers for the scene, refuses bad input with its sentence, and the model routes send
// the fake model service exactly the requests they build.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ink/read.hpp"
#include "models/ids.hpp"
#include "platform/sim/png_image.hpp"
#include "postcard/phrase.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

using nlohmann::json;

// The editor in front with a Save button and a focused text area; a menu bar with its File menu;
// the recognizer reads an address on the screen picture.
const char* kScene = R"({
  "permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 400, 300], "main": true}],
  "screen": {"png": "screen.png"},
  "ocr": [{"text": "Mail bo@example.com today", "box": [10, 20, 250, 20]}],
  "apps": [{"pid": 501, "bundleId": "com.example.editor", "name": "Editor", "frontmost": true,
    "path": "/Applications/Editor.app/Contents/MacOS/Editor",
    "windows": [{"id": 11, "title": "Report", "bounds": [50, 50, 300, 200],
      "root": {"id": "w", "role": "AXWindow", "title": "Report", "frame": [50, 50, 300, 200],
        "children": [
          {"id": "save", "role": "AXButton", "title": "Save", "frame": [60, 60, 80, 24],
           "actions": ["AXPress"]},
          {"id": "body", "role": "AXTextArea", "value": "text", "frame": [60, 100, 280, 140],
           "focused": true}]}},
      {"id": 30, "title": "", "bounds": [0, 0, 400, 24], "layer": 24,
       "root": {"id": "bar", "role": "AXMenuBar", "frame": [0, 0, 400, 24], "children": [
         {"id": "file", "role": "AXMenuBarItem", "title": "File", "frame": [10, 0, 40, 24]}]}}]}]
})";

// Members are built from top to bottom and destroyed from bottom to top. The folder and the fake
// model service therefore exist before the runtime starts, and the runtime goes away before either
// of them. Keep rt below both.
struct Lessons {
  testing_support::TempDir dir;
  std::filesystem::path scene = dir / "scene.json";
  testing_support::FakeModelService openai;
  std::unique_ptr<e2e::Runtime> rt;
  std::string screen_url;

  // The picture and the scene must be on disk before the runtime starts, because its environment
  // names the scene file and the scene names screen.png.
  Lessons() {
    const auto png = platform::sim::encode_png(platform::sim::solid(400, 300, 250, 250, 250));
    // The same PNG bytes go into the data URL and into screen.png, so a clip posted with
    // screen_url is the scene's own screen picture. The text comes from the scene's ocr entry, as
    // the pixels are one flat colour.
    screen_url = "data:image/png;base64," + models::base64::encode(*png);
    testing_support::write_file(dir / "screen.png", *png);
    testing_support::write_file(scene, kScene);
    testing_support::ChildOptions options{{},
                                          {{"OSTREL_SIM_DESKTOP", scene.string()},
                                           {"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}};
    // The extra settings begin with a comma because they are spliced into the JSON object of the
    // start-up line.
    rt = std::make_unique<e2e::Runtime>(options, R"(,"apiKey":"sk-e2e-test")");
  }

  // Failed expectations here do not end the calling test. A missing reply gives a null value, and
  // a body that is not JSON gives a discarded value instead of an exception, which the 422 check
  // below relies on.
  json call(const std::string& path, const std::string& body, uint16_t status = 200) {
    auto reply = testing_support::exchange(
        rt->port, testing_support::request_text(
                      "POST", path, {e2e::bearer(), "Content-Type: application/json"}, body));
    EXPECT_TRUE(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, status) << path << " " << reply->body;
    return json::parse(reply->body, nullptr, false);
  }
};

// The inner answer is dumped to a string first, so it travels as JSON text inside JSON and has to
// be parsed a second time. The extra braces make output and content arrays of one object; a bare
// list of pairs would become an object.
std::string reply_with(const json& inner) {
  return json{
      {"status", "completed"},
      {"output",
       {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", inner.dump()}}}}}}}}
      .dump();
}

TEST(ScreenLessonsE2e, EachRouteAnswersForTheScene) {
  Lessons l;
  ASSERT_NE(l.rt->port, 0);

  auto clip = l.call("/clips/scan", json{{"image", l.screen_url}}.dump());
  EXPECT_EQ(clip["status"], "ok");
  ASSERT_EQ(clip["boxes"].size(), 1u);
  EXPECT_EQ(clip["boxes"][0]["kind"], "email");
  EXPECT_EQ(l.call("/clips/scan", R"({"image":"data:image/jpg;base64,AAAA"})", 400)["error"],
            "The clip picture must be a PNG or JPEG data URL.");

  // The point lies in the editor window, which spans 50 to 350 across and 50 to 250 down, and
  // below the 24 high menu bar. The path in the answer is cut back from the executable to the app
  // bundle.
  EXPECT_EQ(l.call("/ink/window-at", R"({"x":100,"y":100})"),
            json::parse(R"({"app":"Editor","pid":501,"path":"/Applications/Editor.app"})"));
  // Process 501 owns both windows of the scene, so excluding it leaves nothing under the point.
  // That is an empty object with status 200, not an error.
  EXPECT_EQ(l.call("/ink/window-at", R"({"x":100,"y":100,"exclude":[501]})"), json::object());
  EXPECT_EQ(l.call("/ink/window-at", R"({"x":1e9,"y":0})", 400)["error"],
            "The point is outside the screen.");

  // (70, 70) is inside both the window and the Save button, which spans 60 to 140 by 60 to 84; the
  // button, as the inner element, is expected.
  auto identified = l.call("/postcards/identify", R"({"x":70,"y":70})");
  EXPECT_EQ(identified["app"]["bundleId"], "com.example.editor");
  EXPECT_EQ(identified["target"]["label"], "Save");
  EXPECT_EQ(identified["target"]["identifier"], "save");
  // The identified target is posted back unchanged, so what identify writes must stay readable by
  // resolve.
  auto resolved =
      l.call("/postcards/resolve",
             json{{"bundleId", "com.example.editor"}, {"target", identified["target"]}}.dump());
  EXPECT_EQ(resolved["running"], "front");
  EXPECT_EQ(resolved["found"]["confidence"], "exact");
  // A coordinate of the wrong type gets 422 with a body that is not JSON, unlike the 400 refusals,
  // which carry an error sentence.
  EXPECT_EQ(l.call("/postcards/identify", R"({"x":"a","y":1})", 422).is_discarded(), true);

  // Lower-case "save" and "report" must match the scene's "Save" and "Report". The focused role
  // comes from the text area, independently of the button found as the target.
  auto probe = l.call("/your-turn/probe", R"({"target":"click save","title":"report"})");
  EXPECT_EQ(probe["available"], true);
  EXPECT_EQ(probe["focusedRole"], "AXTextArea");
  EXPECT_EQ(probe["target"]["role"], "AXButton");
  EXPECT_EQ(probe["titleMatches"], true);
  EXPECT_EQ(l.call("/your-turn/probe", R"({"toggle":"a\nb"})", 400)["error"],
            "Invalid lesson check.");
  // This count covers all the calls above, so it belongs at the end: none of them may reach the
  // model service.
  EXPECT_EQ(l.openai.request_count(), 0u);
}

TEST(ScreenLessonsE2e, InkAndPhraseSendTheirExactRequests) {
  Lessons l;
  ASSERT_NE(l.rt->port, 0);
  // The two answers are used in order, the first by the ink read and the second by the phrase
  // call, so the calls below must keep this order.
  l.openai.script(
      "/v1/responses",
      {testing_support::ScriptedAnswer::json(
           200, reply_with({{"kind", "text"}, {"text", "Total 42"}, {"rows", json::array()}})),
       testing_support::ScriptedAnswer::json(200, reply_with({{"lines", {"Click \"Save\"."}}}))});
  const std::string picture = "data:image/png;base64,iVBORw0KGgo=";
  auto read = l.call("/ink/read", json{{"image", picture}, {"want", "auto"}}.dump());
  EXPECT_EQ(read, json::parse(R"({"kind":"text","text":"Total 42","rows":[]})"));
  const std::string steps =
      R"({"title":"Save it","steps":[{"say":"click save","control":"Save"}]})";
  auto lines = l.call("/postcards/phrase", steps);
  EXPECT_EQ(lines, json::parse(R"({"lines":["Click \"Save\"."]})"));

  auto sent = l.openai.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/v1/responses");
  // The expected body comes from the runtime's own builder, so this checks that the route passes
  // its input through unchanged, not how the prompt is worded. Comparing parsed JSON ignores key
  // order and spacing.
  EXPECT_EQ(json::parse(sent[0].body), ink::body("gpt-6-luna", ink::Want::automatic, picture));
  auto request = models::json::read<postcard::phrase::PhraseRequest>(*models::json::parse(steps));
  ASSERT_TRUE(request);
  EXPECT_EQ(json::parse(sent[1].body), postcard::phrase::phrase_body("gpt-6-luna", *request));
}

}  // namespace
