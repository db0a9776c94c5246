// The quiet context on the simulated Mac: the microphone apps, screen sharing, the Focus sources
// in their order, and the Focus permission request.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "quiet_context/quiet_context.hpp"
#include "support/sim_scenes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace quiet_context;
using platform::sim::App;
using platform::sim::AudioProcess;
using platform::sim::FocusAuthorization;
using platform::sim::Node;
using platform::sim::Process;
using platform::sim::Scene;
using platform::sim::Window;

class Quiet : public testing_support::SimulatedMacTest {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);  // no Do Not Disturb files unless a test writes them
  }
  void TearDown() override {
    uninstall();
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  testing_support::TempDir home_;
  std::optional<std::string> saved_home_;
};

TEST(MicrophoneNames, Classification) {
  using microphone::Kind;
  struct Case {
    const char* name;
    Kind kind;
  } cases[] = {
      {"us.zoom.xos", Kind::call},
      {"com.apple.QuickTimePlayerX", Kind::recorder},
      {"  COM.GOOGLE.CHROME.helper ", Kind::call},
      {"com.descript.beachcube", Kind::recorder},
      {"com.apple.Music", Kind::other},
      {"", Kind::other},
      {"   ", Kind::other},
      {"zoom", Kind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(microphone::classify(c.name), c.kind) << c.name;
}

TEST(MicrophoneNames, RecorderProcesses) {
  struct Case {
    const char* name;
    bool recorder;
  } cases[] = {
      {"OBS", true},
      {"obs studio", false},
      {"Kap", true},
      {"Loom Helper", true},
      {"QuickTime Player", true},
      {" CleanShot X ", true},
      {"screencaptureui", true},
      {"Safari", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(microphone::is_recorder_process(c.name), c.recorder) << c.name;
}

TEST(MenuItem, FocusTexts) {
  struct Case {
    std::vector<std::string> texts;
    std::optional<bool> focus;
  } cases[] = {
      {{"Focus", "", "", "Off"}, std::nullopt}, {{"FOCUS", " off ", "", ""}, std::nullopt},
      {{"", "", "", ""}, std::nullopt},         {{"Focus, off", "", "", ""}, std::nullopt},
      {{"", "Do Not DISTURB", "", ""}, true},   {{"Focus", "Work", "", ""}, true},
      {{"Focus", "", "", "1"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(focus_from_menu_item(c.texts), c.focus) << c.texts[0] << "|" << c.texts[1];
}

TEST_F(Quiet, MicrophoneHolders) {
  Scene s;
  s.runtime_pid = 900;
  s.runtime_ppid = 800;
  s.processes = {Process{800, 1, "Tarvik", {}}, Process{801, 800, "Tarvik Helper", {}},
                 Process{702, 1, "Google Chrome Helper", {}},
                 Process{703, 1, "Google Chrome Helper", {}},
                 Process{704, 1, "Voice Recorder", {}}};
  std::string long_id = "org.example." + std::string(130, 'a');
  s.audio.processes = {
      AudioProcess{701, "com.apple.QuickTimePlayerX", true},
      AudioProcess{700, "us.zoom.xos", true},
      AudioProcess{702, "com.google.Chrome.helper", true},
      AudioProcess{703, "com.google.Chrome.helper", true},
      AudioProcess{705, "  com.hnc.Discord  ", true},
      AudioProcess{706, "com.apple.Music", false},    // not taking input
      AudioProcess{800, "com.tarvik.desktop", true},  // the desktop app
      AudioProcess{801, "com.tarvik.helper", true},   // its other child
      AudioProcess{900, "com.tarvik.runtime", true},  // this process
      AudioProcess{704, std::nullopt, true},          // no bundle id: the process name
      AudioProcess{999, std::nullopt, true},          // no bundle id and no name
      AudioProcess{707, long_id, true},
  };
  use(s);
  auto apps = microphone::holders();
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->calls, (std::vector<std::string>{"com.google.Chrome.helper", "com.hnc.Discord",
                                                   "us.zoom.xos"}));
  EXPECT_EQ(apps->recorders, (std::vector<std::string>{"com.apple.QuickTimePlayerX"}));
  EXPECT_EQ(apps->others,
            (std::vector<std::string>{"Voice Recorder", long_id.substr(0, 120), "unknown"}));
  EXPECT_EQ(
      to_json(*apps).dump(),
      R"({"calls":["com.google.Chrome.helper","com.hnc.Discord","us.zoom.xos"],"others":["Voice Recorder",")" +
          long_id.substr(0, 120) + R"(","unknown"],"recorders":["com.apple.QuickTimePlayerX"]})");
}

Window titled(int64_t id, std::string title) {
  Window w;
  w.id = id;
  w.title = std::move(title);
  w.bounds = {0, 0, 100, 100};
  return w;
}

App app(int32_t pid, std::string name, std::vector<Window> windows = {}) {
  App a;
  a.pid = pid;
  a.name = std::move(name);
  a.windows = std::move(windows);
  return a;
}

TEST_F(Quiet, ScreenSharing) {
  struct Case {
    const char* name;
    std::vector<App> apps;
    bool screen_capture;
    std::optional<bool> watcher;
    std::vector<Process> processes;
    std::vector<AudioProcess> microphone;
    std::optional<bool> sharing;
  } cases[] = {
      {"a sharing phrase in any case, any owner",
       {app(10, "Notes", {titled(1, "ZOOM Share Toolbar")})},
       true,
       false,
       {},
       {},
       true},
      {"share and toolbar in a zoom.us window",
       {app(10, "zoom.us", {titled(1, "Share - toolbar")})},
       true,
       false,
       {},
       {},
       true},
      {"share and toolbar elsewhere",
       {app(10, "Notes", {titled(1, "Share - toolbar")})},
       true,
       false,
       {},
       {},
       false},
      {"no window names without screen recording",
       {app(10, "Notes", {titled(1, "You are screen sharing")})},
       false,
       false,
       {},
       {},
       false},
      {"a watcher and no recorder", {}, true, true, {}, {}, true},
      {"a watcher and a recorder, no call",
       {},
       true,
       true,
       {Process{50, 1, "QuickTime Player", {}}},
       {},
       false},
      {"a watcher, a recorder and a call on the microphone",
       {},
       true,
       true,
       {Process{50, 1, "QuickTime Player", {}}},
       {AudioProcess{60, "us.zoom.xos", true}},
       true},
      {"nothing watches", {}, true, false, {}, {}, false},
      {"the watcher query is unavailable, the titles tell", {}, true, std::nullopt, {}, {}, false},
  };
  for (const auto& c : cases) {
    Scene s;
    s.apps = c.apps;
    s.permissions.screen_capture = c.screen_capture;
    s.screen_sharing = c.watcher;
    s.processes = c.processes;
    s.audio.processes = c.microphone;
    use(s);
    EXPECT_EQ(current().screenSharing, c.sharing) << c.name;
  }
}

Scene control_centre(std::vector<std::pair<std::string, std::string>> items) {
  Scene s;
  s.permissions.accessibility = true;
  Node bar;
  bar.id = "extras";
  bar.role = "AXMenuBar";
  for (auto& [identifier, title] : items) {
    Node item;
    item.id = identifier;
    item.role = "AXMenuBarItem";
    item.title = title;
    bar.children.push_back(item);
  }
  Window w = titled(5, "");
  w.layer = 25;
  w.root = bar;
  s.apps = {app(77, "Finder"), app(88, "ControlCenter", {w})};
  return s;
}

TEST_F(Quiet, FocusComesFromTheFirstSourceThatKnows) {
  auto db = home_.path() / "Library" / "DoNotDisturb" / "DB";
  std::filesystem::create_directories(db);
  auto write_assertions = [&](bool on) {
    testing_support::write_file(
        db / "Assertions.json",
        on ? R"({"data": [{"storeAssertionRecords": [1]}]})" : R"({"data": []})");
  };
  struct Case {
    const char* name;
    Scene scene;
    std::optional<bool> assertions;  // none: no file
    std::optional<bool> focus;
  };
  Scene allowed;
  allowed.permissions.focus_status = FocusAuthorization::allowed;
  allowed.focused = false;
  Scene allowed_unknown = allowed;
  allowed_unknown.focused = std::nullopt;
  Scene denied = allowed;
  denied.permissions.focus_status = FocusAuthorization::denied;
  denied.focused = true;
  Scene menu_on = control_centre({{"com.apple.menuextra.clock", "10:00"},
                                  {"com.apple.menuextra.focusmode", "Do Not Disturb"}});
  Scene menu_off = control_centre({{"com.apple.menuextra.FocusMode", "Focus"}});
  Scene menu_untrusted = menu_on;
  menu_untrusted.permissions.accessibility = false;
  Case cases[] = {
      {"the status centre answers first", allowed, true, false},
      {"an authorised centre that cannot tell passes on", allowed_unknown, true, true},
      {"without permission the store answers", denied, false, false},
      {"the store before the menu bar", menu_on, false, false},
      {"the menu bar when the store cannot tell", menu_on, std::nullopt, true},
      {"a menu item that only says Focus tells nothing", menu_off, std::nullopt, std::nullopt},
      {"the menu bar only with accessibility", menu_untrusted, std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    std::filesystem::remove(db / "Assertions.json");
    if (c.assertions) write_assertions(*c.assertions);
    use(c.scene);
    EXPECT_EQ(current().focus, c.focus) << c.name;
  }
}

TEST_F(Quiet, AnUnsetHomeSkipsTheStore) {
  ::unsetenv("HOME");
  use(Scene{});
  EXPECT_EQ(current().focus, std::nullopt);
}

TEST_F(Quiet, FocusPermissionRequest) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    FocusAuthorization status;
    std::optional<FocusAuthorization> answer;
    bool available;
    std::optional<bool> allowed;
  } cases[] = {
      {"the user allows", FocusAuthorization::not_determined, FocusAuthorization::allowed, true,
       true},
      {"the user refuses", FocusAuthorization::not_determined, FocusAuthorization::denied, true,
       false},
      {"asked before and allowed", FocusAuthorization::allowed, std::nullopt, true, true},
      {"restricted", FocusAuthorization::restricted, std::nullopt, true, false},
      {"no answer in time", FocusAuthorization::not_determined, std::nullopt, true, std::nullopt},
      {"no status centre", FocusAuthorization::not_determined, FocusAuthorization::allowed, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Scene s;
    s.permissions.focus_status = c.status;
    s.focus_answer = c.answer;
    s.focus_available = c.available;
    use(s);
    EXPECT_EQ(request_focus_authorization(milliseconds(200)), c.allowed) << c.name;
  }
}

}  // namespace
