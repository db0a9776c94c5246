// Screen watches and pinned notes through the real runtime on a simulated Mac: a watch on an area
// of a window pings once the scene shows a changed area that the fake model judges as met, no
// more than three watches run at once, and a note pinned to an app shows while that app is in
// front, also after a restart over the same data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "models/json.hpp"
#include "platform/sim/png_image.hpp"
#include "support/dictation_peers.hpp"
#include "support/eventually.hpp"
#include "support/fake_model_service.hpp"
#include "support/runtime_fixture.hpp"

namespace {

namespace json = models::json;
using testing_support::ScriptedAnswer;

// Only the picture name varies, so swapping scenes changes the pixels and nothing else about the
// window or the app. Window id 11 is the one the watches name.
std::string scene(const std::string& png) {
  return R"({"permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
  "screen": {"png": ")" +
         png + R"("},
  "apps": [{"pid": 501, "bundleId": "com.figma.Desktop", "name": "Figma", "frontmost": true,
    "path": "/Applications/Figma.app/Contents/MacOS/Figma",
    "windows": [{"id": 11, "title": "Q3 Budget", "bounds": [100, 80, 800, 600],
      "root": {"id": "w", "role": "AXWindow", "title": "Q3 Budget", "frame": [100, 80, 800, 600]}}]}]})";
}

// The inner text is already serialized JSON and is placed in the reply as a string, the way a
// model returns structured output.
std::string answer_of(const std::string& inner) {
  json::Value reply = {
      {"status", "completed"},
      {"output", json::Value::array(
                     {json::Value{{"type", "message"},
                                  {"content", json::Value::array({json::Value{
                                                  {"type", "output_text"}, {"text", inner}}})}}})}};
  return json::dump(reply);
}

// The folder and the fake service outlive the runtime, so start can replace the runtime while the
// scene, the data and the scripted answers remain.
struct Desk {
  testing_support::TempDir keep;
  std::filesystem::path scene_file = keep / "scene.json";
  testing_support::FakeModelService openai;
  std::unique_ptr<e2e::Runtime> rt;

  Desk() {
    picture("plain.png", 230);
    testing_support::write_file(scene_file, scene("plain.png"));
    start();
  }
  // Starts the runtime, or restarts it over the same data folder. The old one is reset first;
  // otherwise the new process would be built while the old one still had the folder open.
  void start() {
    rt.reset();
    testing_support::ChildOptions options{{},
                                          {{"OSTREL_SIM_DESKTOP", scene_file.string()},
                                           {"OSTREL_TEST_OPENAI_BASE_URL", openai.url("/v1")}}};
    // The data folder lies in keep, not in a folder tied to one runtime, which is what lets a
    // pinned note survive the restart.
    rt = std::make_unique<e2e::Runtime>(options, R"(,"apiKey":"sk-e2e-test")",
                                        (keep / "data").string());
  }
  // A grey of 128 or more gives a flat picture; a darker one also gets the block. With 230 and 60,
  // the two pictures differ in background as well as in the block.
  void picture(const std::string& name, uint8_t grey) {
    auto image = platform::sim::solid(1440, 900, grey, grey, grey);
    // A dark block inside the watched area tells the two pictures apart.
    if (grey < 128)
      for (uint32_t y = 200; y < 260; ++y)
        for (uint32_t x = 300; x < 400; ++x)
          for (int c = 0; c < 3; ++c) image.pixels[(y * 1440 + x) * 3 + c] = 250;
    testing_support::write_file(keep / name, *platform::sim::encode_png(image));
  }
  // The scene is written under another name and then renamed over the old one in the same folder,
  // so the running runtime never reads a half-written file. A picture the scene names must be
  // written before this call.
  void show(const std::string& text) {
    auto next = keep / "next.json";
    testing_support::write_file(next, text);
    std::filesystem::rename(next, scene_file);
  }
  // The body is ignored for GET. A wrong status is recorded but the reply is still parsed, and a
  // body that is not JSON gives a discarded value rather than an exception.
  json::Value call(const std::string& method, const std::string& path, const std::string& body,
                   int status = 200) {
    auto reply = e2e::send(rt->port, method, path,
                           method == "GET" ? std::nullopt : std::optional<std::string>(body));
    EXPECT_EQ(reply.status, status) << path << " " << reply.body;
    return json::Value::parse(reply.body, nullptr, false);
  }
};

TEST(ScreenWatchE2e, AWatchPingsWhenTheJudgedAreaChangesAndAtMostThreeRun) {
  Desk d;
  // The answer is scripted before the watch starts, since the watch asks the model on its own
  // schedule and not during a call made by the test.
  d.openai.script("/v1/responses",
                  ScriptedAnswer::json(200, answer_of(R"({"met":true,"seen":"a new chart"})")));
  // Counted from the window's corner at (100, 80), the rectangle covers x 250 to 549 and y 180 to
  // 379 of the screen, which contains the block at x 300 to 399 and y 200 to 259.
  const std::string start =
      R"({"window":11,"rect":{"x":150,"y":100,"width":300,"height":200},"everySeconds":5,)"
      R"("condition":"the chart in the corner has a new bar added to it on the right"})";
  json::Value w = d.call("POST", "/ping-me/start", start);
  ASSERT_EQ(w["status"], "watching") << w.dump();
  EXPECT_EQ(w["how"], "looking");
  EXPECT_EQ(w["condition"]["kind"], "asks");
  const std::string id = w["id"];

  d.picture("changed.png", 60);
  d.show(scene("changed.png"));
  // The watch runs in the background, so the list is polled. With a look every 5 seconds, 90
  // seconds leave room for about 18 looks before the test gives up.
  bool fired = testing_support::eventually(
      [&] {
        const json::Value listed = d.call("GET", "/ping-me", "");
        for (const auto& x : listed["watches"])
          if (x["id"] == id && x["status"] == "fired") return true;
        return false;
      },
      std::chrono::seconds(90));
  ASSERT_TRUE(fired);
  json::Value listed = d.call("GET", "/ping-me", "");
  // Only one watch has been started so far, and it stays in the list after firing, so index 0 is
  // that watch.
  const json::Value& done = listed["watches"][0];
  EXPECT_TRUE(done.contains("after"));
  EXPECT_EQ(done["seen"], "a new chart");
  EXPECT_EQ(listed["limits"]["maxActive"], 3);
  auto requests = d.openai.requests();
  // The number of looks depends on timing, so only the presence of a request is required before
  // the first one is opened.
  ASSERT_FALSE(requests.empty());
  auto sent = json::Value::parse(requests[0].body);
  EXPECT_EQ(sent["text"]["format"]["name"], "watch_check");
  EXPECT_EQ(sent["input"][0]["content"][1]["detail"], "low");

  const std::string plain = R"({"window":11,"rect":{"x":10,"y":10,"width":100,"height":50}})";
  // The fired watch no longer takes up a place: three more can start and the fourth is refused.
  // The stop without an id then reports 3, again leaving the fired one out.
  for (int i = 0; i < 3; ++i) d.call("POST", "/ping-me/start", plain);
  json::Value refused = d.call("POST", "/ping-me/start", plain, 400);
  EXPECT_EQ(refused["error"], "Tarvik is already watching three areas. Stop one first.");
  EXPECT_EQ(d.call("POST", "/ping-me/stop", "{}")["stopped"], 3);
}

TEST(ScreenWatchE2e, ANotePinnedToAnAppShowsWhileItIsInFrontAndAfterARestart) {
  Desk d;
  d.openai.script(
      "/v1/responses",
      ScriptedAnswer::json(200, answer_of(R"({"kind":"app","value":"Figma","repeat":"always"})")));
  json::Value added =
      d.call("POST", "/margin/add", R"({"text":"Export at 2x","when":"when I open Figma"})");
  EXPECT_EQ(added["parsedBy"], "model");
  // Figma is in front in the scene from the start, so the note is due at the first check.
  json::Value shown = d.call("POST", "/margin/check", "{}");
  ASSERT_EQ(shown["notes"].size(), 1u) << shown.dump();
  EXPECT_EQ(shown["notes"][0]["text"], "Export at 2x");

  // No note is added after the restart, so both counts of 1 below show that the note was read back
  // from disk, and only once.
  d.start();
  json::Value again = d.call("POST", "/margin/check", "{}");
  ASSERT_EQ(again["notes"].size(), 1u) << again.dump();
  EXPECT_EQ(d.call("GET", "/margin/notes", "")["notes"].size(), 1u);
}

}  // namespace
