// Scene files: the strict reader, the log beside the file, reloading a replaced file, and the
// scene's user input delivered to the event taps.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>

#include "platform/sim/png_image.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "scenes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace sim_scenes;
using events::Event;
using events::EventType;
using testing_support::TempDir;

// The example scene of the format description, with its picture beside it.
const char* kExample = R"({
  "permissions": {"accessibility": true, "screenCapture": true, "focusStatus": "allowed"},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true, "scale": 2}],
  "pointer": [700, 400],
  "idleSeconds": 12.5,
  "apps": [
    {
      "pid": 501, "bundleId": "com.apple.TextEdit", "name": "TextEdit",
      "path": "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit",
      "frontmost": true,
      "windows": [
        {
          "id": 11, "title": "Notes.txt", "bounds": [100, 80, 800, 600], "layer": 0, "alpha": 1.0,
          "document": "file:///Users/me/Notes.txt",
          "root": {
            "id": "w1", "role": "AXWindow", "title": "Notes.txt",
            "children": [
              {"id": "body", "role": "AXTextArea", "value": "Dear Ann,\n", "selection": [10, 0],
               "frame": [110, 120, 780, 540], "settable": ["AXValue", "AXSelectedText"], "focused": true},
              {"id": "send", "role": "AXButton", "title": "Send", "frame": [820, 90, 60, 24],
               "actions": ["AXPress"]},
              {"id": "pw", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "",
               "frame": [110, 670, 200, 24]}
            ]
          }
        }
      ]
    }
  ],
  "pasteboard": {"changeCount": 7, "items": [{"public.utf8-plain-text": "old clipboard"}]},
  "screen": {"png": "screen.png"},
  "ocr": [{"text": "Your code is 123456", "box": [120, 130, 300, 20]}],
  "audio": {"output": {"transport": "built-in", "headphones": false, "level": 0.5, "muted": false},
            "inputRunning": false, "processes": []},
  "focus": {"focused": false},
  "screenSharing": false,
  "secureInput": {"enabled": false, "pid": null},
  "reachability": {"flags": 2},
  "processes": [{"pid": 501, "ppid": 1, "name": "TextEdit"}],
  "userInput": [{"afterMs": 300, "type": "mouse-move", "to": [500, 500]}]
})";

void write_example(const TempDir& dir) {
  testing_support::write_file(dir / "scene.json", kExample);
  testing_support::write_file(dir / "screen.png", *encode_png(solid(288, 180, 9, 9, 9)));
}

// Writes a new version beside the scene and renames it over, as black-box tests do.
void replace(const TempDir& dir, std::string_view text) {
  testing_support::write_file(dir / "scene.json.new", text);
  std::filesystem::rename(dir / "scene.json.new", dir / "scene.json");
}

std::vector<nlohmann::json> file_log(const TempDir& dir) {
  std::vector<nlohmann::json> out;
  std::string text = testing_support::read_file(dir / "scene.json.log");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

TEST(SceneFile, TheDocumentedExampleReads) {
  TempDir dir;
  write_example(dir);
  auto scene = read_scene_file(dir / "scene.json");
  ASSERT_TRUE(scene) << scene.error().message;
  EXPECT_TRUE(scene->permissions.accessibility);
  EXPECT_EQ(scene->permissions.focus_status, FocusAuthorization::allowed);
  ASSERT_EQ(scene->apps.size(), 1u);
  EXPECT_EQ(scene->apps[0].windows[0].root->children.size(), 3u);
  EXPECT_EQ(scene->screen->width, 288u);
  EXPECT_EQ(scene->user_input[0].kind, InputKind::mouse_move);
  EXPECT_EQ(scene->reachability_flags, 2u);
  EXPECT_EQ(scene->audio.output->level, 0.5);
}

struct Refusal {
  const char* scene;
  const char* message;
};

class SceneRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(SceneRefusals, NameTheField) {
  auto scene = read_scene(GetParam().scene, "/nonexistent");
  ASSERT_FALSE(scene);
  EXPECT_EQ(scene.error().status, 400);
  EXPECT_EQ(scene.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneRefusals,
    ::testing::Values(
        Refusal{R"({"permision": {}})", "permision: unknown field `permision`"},
        Refusal{R"({"apps": [{"pid": 1, "windows": [{"id": 2, "bounds": [0,0,1,1],
                   "root": {"children": [{"role": "AXButton", "titel": "x"}]}}]}]})",
                "apps[0].windows[0].root.children[0].titel: unknown field `titel`"},
        Refusal{R"({"apps": [{"pid": 1, "windows": [{"id": 2, "bounds": [0,0,1]}]}]})",
                "apps[0].windows[0].bounds: expected 4 numbers, found 3"},
        Refusal{R"({"apps": [{"pid": 0}]})", "apps[0].pid: a process id must be above 0"},
        Refusal{R"({"apps": [{"pid": 1}, {"pid": 1}]})", "apps[1].pid: process id used twice"},
        Refusal{R"({"apps": [{"pid": 1, "frontmost": true}, {"pid": 2, "frontmost": true}]})",
                "apps: more than one frontmost app"},
        Refusal{R"({"apps": [{"pid": 1, "keyFocus": true}, {"pid": 2, "keyFocus": true}]})",
                "apps: more than one app with the key focus"},
        Refusal{R"({"userInput": [{"type": "wiggle"}]})",
                "userInput[0].type: unknown input type `wiggle`"},
        Refusal{R"({"userInput": [{"type": "mouse-move", "at": [1, 2]}]})",
                "userInput[0]: missing field `to`"},
        Refusal{R"({"screen": {"png": "missing.png"}})", "screen.png: the picture does not exist"},
        Refusal{R"({"apps": [{"pid": 1, "windows": [{"id": 2, "bounds": [0,0,1,1],
                   "root": {"writes": "sometimes"}}]}]})",
                "apps[0].windows[0].root.writes: expected \"accept\", \"ignore\" or \"reformat\""},
        Refusal{R"({"pointer": [1, 2], "pointer": [3, 4]})", "duplicate field `pointer`"},
        Refusal{R"({"apps": [{"pid": 1, "windows": [{"id": 0, "bounds": [0,0,1,1]}]}]})",
                "apps[0].windows[0].id: must be above 0"},
        Refusal{
            R"({"apps": [{"pid": 1, "windows": [{"id": 2, "bounds": [0,0,1,1], "titel": ""}]}]})",
            "apps[0].windows[0].titel: unknown field `titel`"},
        // A member's own rule is checked before an unknown member is refused.
        Refusal{R"({"displays": [{"id": 1, "bounds": [0,0,1,1], "scale": 9, "extra": 1}]})",
                "displays[0].scale: expected a scale from 0 to 8"},
        Refusal{R"({"processes": [{"pid": 1}]})", "processes[0]: missing field `name`"},
        Refusal{R"({"audio": {"output": {"level": 2}}})",
                "audio.output.level: expected a level from 0 to 1"}));

TEST(SceneFile, TheLogBesideTheSceneCarriesEveryChangeWithTheFieldsValue) {
  TempDir dir;
  write_example(dir);
  auto mac = SimulatedMac::open(dir / "scene.json");
  ASSERT_TRUE(mac) << mac.error().message;
  auto& ev = (*mac)->events();
  for (bool down : {true, false}) {
    auto e = ev.create_keyboard_event(9, down);
    e->flags = events::flag::command;
    e->user_data = 42;
    ev.post(events::TapLocation::hid, *e);
  }
  auto log = file_log(dir);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0]["op"], "load");
  auto key = log[log.size() - 3];
  EXPECT_EQ(key["op"], "key");
  EXPECT_EQ(key["keyCode"], 9);
  EXPECT_EQ(key["flags"], 1048576);
  EXPECT_EQ(key["tag"], true);
  EXPECT_TRUE(key["at"].is_number_unsigned());
  EXPECT_EQ(log[log.size() - 2]["op"], "paste");
  EXPECT_EQ(log.back(), (nlohmann::json{{"at", log.back()["at"]},
                                        {"op", "field"},
                                        {"element", "body"},
                                        {"value", "Dear Ann,\nold clipboard"}}));
}

TEST(SceneFile, AReplacedFileIsLoadedWithinATenthOfASecondAndResetsValues) {
  TempDir dir;
  write_example(dir);
  auto opened = SimulatedMac::open(dir / "scene.json");
  ASSERT_TRUE(opened);
  SimulatedMac& mac = **opened;
  auto body = *mac.accessibility().copy_attribute(*mac.accessibility().create_system_wide(),
                                                  "AXFocusedUIElement");
  ASSERT_TRUE(mac.accessibility().set_attribute(*body.element(), "AXValue", ax::Value("changed")));

  std::string next = kExample;
  next.replace(next.find("\"screenCapture\": true"), 21, "\"screenCapture\": false");
  auto start = std::chrono::steady_clock::now();
  replace(dir, next);
  ASSERT_TRUE(eventually([&] { return mac.reloads() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(mac.windows().preflight_screen_capture_access());
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n");  // the runtime's change lasted until the reload

  // A broken replacement is reported in the log and the desktop stays as it was.
  replace(dir, "{\"apps\": 3}");
  ASSERT_TRUE(eventually([&] {
    for (auto& line : file_log(dir))
      if (line["op"] == "scene-error") return true;
    return false;
  }));
  EXPECT_EQ(mac.reloads(), 1u);
  EXPECT_TRUE(mac.accessibility().is_process_trusted());
}

TEST(SceneFile, OpeningAFileThatCannotBeReadFails) {
  TempDir dir;
  EXPECT_EQ(SimulatedMac::open(dir / "none.json").error().message,
            "The scene file does not exist.");
  testing_support::write_file(dir / "bad.json", "{\"displays\": {}}");
  EXPECT_EQ(SimulatedMac::open(dir / "bad.json").error().message,
            "displays: invalid type: a map, expected a sequence");
}

// A tap pumped on a thread of its own, recording what it saw.
class TapThread {
 public:
  TapThread(events::Events& ev, events::TapOption option, uint64_t mask,
            std::function<events::TapVerdict(Event&)> verdict = {}) {
    tap_ = ev.create_tap(events::TapLocation::session, events::TapPlacement::head, option, mask,
                         [this, verdict](Event& e) {
                           std::lock_guard lock(m_);
                           seen_.push_back(e);
                           return verdict ? verdict(e) : events::TapVerdict::pass;
                         });
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) tap_->run_for(std::chrono::milliseconds(10));
    });
  }
  std::vector<Event> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }
  events::EventTap& tap() { return *tap_; }

 private:
  std::unique_ptr<events::EventTap> tap_;
  std::mutex m_;
  std::vector<Event> seen_;
  std::jthread thread_;
};

UserInput input(InputKind kind, const std::function<void(UserInput&)>& fill = {}) {
  UserInput in;
  in.kind = kind;
  if (fill) fill(in);
  return in;
}

std::string with_input(std::string_view inputs) {
  std::string s = kExample;
  size_t at = s.find("\"userInput\"");
  return s.substr(0, at) + "\"userInput\": " + std::string(inputs) + "\n}";
}

TEST(SceneFile, UserInputIsDeliveredOnceToTheActiveTapsAfterItsDelay) {
  TempDir dir;
  write_example(dir);
  testing_support::write_file(dir / "scene.json", with_input(R"([
      {"afterMs": 150, "type": "mouse-move", "to": [500, 500]},
      {"afterMs": 170, "type": "key", "keyCode": 0, "text": "!"}])"));
  auto start = std::chrono::steady_clock::now();
  auto opened = SimulatedMac::open(dir / "scene.json");
  ASSERT_TRUE(opened);
  SimulatedMac& mac = **opened;
  TapThread watcher(mac.events(), events::TapOption::listen_only,
                    events::mask_of(EventType::mouse_moved) | events::mask_of(EventType::key_down));
  ASSERT_TRUE(eventually([&] { return watcher.seen().size() == 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  auto seen = watcher.seen();
  EXPECT_EQ(seen[0].type, EventType::mouse_moved);
  EXPECT_EQ(seen[0].location, (Point{500, 500}));
  EXPECT_EQ(seen[0].user_data, 0);  // the user's own, not the runtime's
  EXPECT_EQ(seen[1].type, EventType::key_down);
  // The user's typing reached the focused field, and the pointer moved.
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n!");
  EXPECT_EQ(mac.events().create_event()->location, (Point{500, 500}));
  EXPECT_LT(mac.events().seconds_since_last_input(events::SourceState::hid_system), 1.0);

  // Delivered once: nothing more comes until the scene is loaded again.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(watcher.seen().size(), 2u);
  replace(dir, with_input(R"([{"afterMs": 0, "type": "mouse-move", "to": [1, 1]}])"));
  ASSERT_TRUE(eventually([&] { return watcher.seen().size() == 3; }));
}

TEST(SceneFile, AnActiveTapMaySwallowTheUsersClick) {
  SimulatedMac mac(notes_scene());
  Scene s = notes_scene();
  s.user_input = {input(InputKind::click, [](UserInput& in) { in.at = {1000, 110}; })};
  TapThread shield(
      mac.events(), events::TapOption::active,
      events::mask_of(EventType::left_mouse_down) | events::mask_of(EventType::left_mouse_up),
      [](Event&) { return events::TapVerdict::swallow; });
  mac.load(s);
  ASSERT_TRUE(eventually([&] { return shield.seen().size() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(mac.focused_element(), "body");  // Mail never got the click
  EXPECT_EQ(mac.apps().frontmost_app()->pid, 501);
}

TEST(SceneFile, ATapThatDoesNotAnswerIsSwitchedOffAndTold) {
  SimulatedMac mac(notes_scene());
  Scene s = notes_scene();
  s.user_input = {input(InputKind::tap_disabled)};
  TapThread tap(mac.events(), events::TapOption::listen_only, 0);
  mac.load(s);
  ASSERT_TRUE(eventually([&] { return tap.seen().size() == 1; }));
  EXPECT_EQ(tap.seen()[0].type, EventType::tap_disabled_by_user_input);
  EXPECT_FALSE(tap.tap().enabled());
}

TEST(SceneFile, PostedEventsReachTheTapsWithTheirMarker) {
  SimulatedMac mac(notes_scene());
  TapThread watcher(mac.events(), events::TapOption::listen_only,
                    events::mask_of(EventType::left_mouse_down));
  auto down = mac.events().create_mouse_event(EventType::left_mouse_down, {830, 100},
                                              events::MouseButton::left);
  down->user_data = 0x1234;
  mac.events().post(events::TapLocation::hid, *down);
  ASSERT_TRUE(eventually([&] { return watcher.seen().size() == 1; }));
  EXPECT_EQ(watcher.seen()[0].user_data, 0x1234);
  EXPECT_EQ(mac.events().create_event()->location, (Point{830, 100}));
}

TEST(SceneFile, HeldKeysAndModifiersAreTheUsers) {
  Scene s = notes_scene();
  s.user_input = {input(InputKind::key_down, [](UserInput& in) { in.key_code = 53; }),
                  input(InputKind::flags, [](UserInput& in) { in.flags = events::flag::shift; })};
  SimulatedMac mac(std::move(s));
  ASSERT_TRUE(
      eventually([&] { return mac.events().flags_state(events::SourceState::hid_system) != 0; }));
  EXPECT_TRUE(mac.events().key_state(events::SourceState::hid_system, 53));
  EXPECT_FALSE(mac.events().key_state(events::SourceState::hid_system, 36));
  EXPECT_EQ(mac.events().flags_state(events::SourceState::hid_system), events::flag::shift);
}

}  // namespace
