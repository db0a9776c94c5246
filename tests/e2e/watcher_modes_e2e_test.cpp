// The short-lived modes and the shortcut watcher mode as the desktop app starts them: the real
// binary on a simulated Mac named by OSTREL_SIM_DESKTOP.

#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// An empty status equals no number, so a mode that yields no exit status fails the comparisons in
// the tests below.
struct Finished {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Runs one mode on a scene, with HOME in a fresh folder (no Do Not Disturb files).
Finished run_mode(const std::string& mode, const std::string& scene_json,
                  bool stdout_closed = false) {
  // The folder holds the scene and serves as HOME, so it has to outlive the child; it is removed
  // when this function returns.
  testing_support::TempDir tmp;
  auto scene = tmp / "scene.json";
  testing_support::write_file(scene, scene_json);
  testing_support::ChildOptions options;
  options.args = {mode};
  options.env = {{"OSTREL_SIM_DESKTOP", scene.string()}, {"HOME", tmp.path().string()}};
  options.stdout_closed = stdout_closed;
  testing_support::Child child(OSTREL_BINARY, options);
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_TRUE(child.started());
  Finished f;
  // Standard output is drained before the wait, as a child blocked on a full pipe could not exit.
  // Each line gets up to 10 seconds, and the newline is put back so that the tests compare whole
  // output.
  if (!stdout_closed) {
    while (auto line = child.read_line(10s)) f.out += *line + "\n";
  }
  f.status = child.wait(10s);
  f.err = child.read_stderr(1s);
  return f;
}

// The cases separate "no" from "unknown": inputRunning false gives inUse false, while a scene
// without audio gives null. Screen sharing differs, as null there is reported as false. An output
// with one channel that lacks a volume has a null level.
TEST(OneShotModes, EachPrintsItsLine) {
  struct Case {
    const char* mode;
    const char* scene;
    // Compared character by character, so key order and number format count. The level 0.3 is
    // expected as 0.30000001192092896 because it passes through a 32-bit float, whose nearest
    // value to 0.3 that is.
    const char* line;
  } cases[] = {
      {"--audio-output",
       R"({"audio": {"output": {"transport": "bluetooth", "headphones": true, "level": 0.3}}})",
       R"({"available":true,"headphones":true,"outputLevel":0.30000001192092896,"transport":"bluetooth","type":"audio-output"})"},
      {"--audio-output", R"({})",
       R"({"available":false,"headphones":false,"outputLevel":null,"transport":"unknown","type":"audio-output"})"},
      {"--audio-output",
       R"({"audio": {"output": {"transport": "hdmi", "channels": [{"volume": 0.25}, {"muted": false}]}}})",
       R"({"available":true,"headphones":false,"outputLevel":null,"transport":"display","type":"audio-output"})"},
      {"--microphone-activity", R"({"audio": {"inputRunning": true}})",
       R"({"inUse":true,"type":"microphone-activity"})"},
      {"--microphone-activity", R"({"audio": {"inputRunning": false}})",
       R"({"inUse":false,"type":"microphone-activity"})"},
      {"--microphone-activity", R"({})", R"({"inUse":null,"type":"microphone-activity"})"},
      {"--quiet-context",
       R"({"permissions": {"focusStatus": "allowed"}, "focus": {"focused": true}, "screenSharing": false,
           "audio": {"processes": [{"pid": 70, "bundleId": "us.zoom.xos"}, {"pid": 71, "bundleId": "com.apple.VoiceMemos"}]}})",
       R"({"focus":true,"microphoneApps":{"calls":["us.zoom.xos"],"others":[],"recorders":["com.apple.VoiceMemos"]},"screenSharing":false,"type":"quiet-context"})"},
      {"--quiet-context", R"({"screenSharing": null})",
       R"({"focus":null,"microphoneApps":{"calls":[],"others":[],"recorders":[]},"screenSharing":false,"type":"quiet-context"})"},
      {"--request-focus-status", R"({"focus": {"answer": "allowed"}})",
       R"({"allowed":true,"type":"focus-authorization"})"},
      {"--request-focus-status", R"({"focus": {"answer": "denied"}})",
       R"({"allowed":false,"type":"focus-authorization"})"},
      {"--request-focus-status", R"({"focus": {"available": false}})",
       R"({"allowed":null,"type":"focus-authorization"})"},
  };
  for (const auto& c : cases) {
    auto f = run_mode(c.mode, c.scene);
    // Equality with one line and its newline also proves that the mode prints nothing after it.
    EXPECT_EQ(f.out, std::string(c.line) + "\n") << c.mode << " " << c.scene;
    EXPECT_EQ(f.status, 0) << c.mode << " " << f.err;
    EXPECT_EQ(f.err, "") << c.mode;
  }
}

TEST(OneShotModes, AClosedStdoutEndsWithStatusOne) {
  for (const char* mode :
       {"--audio-output", "--microphone-activity", "--quiet-context", "--request-focus-status"}) {
    // The same scene serves all four modes. The cases above show that missing audio still yields a
    // line and status 0, so the failure here comes from the closed output.
    auto f = run_mode(mode, R"({"focus": {"answer": "allowed"}})", true);
    EXPECT_EQ(f.status, 1) << mode;
    EXPECT_EQ(f.err, "Ostrel runtime: Ostrel parent connection closed.\n") << mode;
  }
}

TEST(OneShotModes, AnUnreadableSceneIsAFailure) {
  // The key is "outputs" where the valid scenes have "output". An empty scene is accepted, so it
  // is the unknown key that makes the mode fail instead of being ignored.
  auto f = run_mode("--audio-output", R"({"audio": {"outputs": {}}})");
  EXPECT_EQ(f.status, 1);
  // Only the prefix is fixed here; the rest of the message is left open and shown if the check
  // fails.
  EXPECT_TRUE(f.err.starts_with("Ostrel runtime: ")) << f.err;
  EXPECT_EQ(f.out, "");
}

TEST(HotkeyWatchMode, LinesBaselinesGesturesAndTheEndOfInput) {
  testing_support::TempDir tmp;
  auto scene = tmp / "scene.json";
  // The flags form one gesture: 262144 alone, then 786432, which is 262144 + 524288, so a second
  // bit joins 50 ms later. It drops out after another 50 ms, and at 1650 no flags remain. The 1500
  // ms before the first event leave room for the opening lines and the baseline exchange.
  testing_support::write_file(scene, R"({
    "permissions": {"accessibility": true},
    "audio": {"output": {"transport": "usb", "level": 1.0}, "inputRunning": false},
    "screenSharing": false,
    "apps": [{"pid": 501, "name": "TextEdit", "frontmost": true, "windows": [{"id": 11,
      "title": "Notes", "bounds": [100, 80, 800, 600],
      "root": {"id": "w1", "role": "AXWindow", "frame": [100, 80, 800, 600]}}]}],
    "userInput": [{"afterMs": 1500, "type": "flags", "flags": 262144},
                  {"afterMs": 1550, "type": "flags", "flags": 786432},
                  {"afterMs": 1600, "type": "flags", "flags": 262144},
                  {"afterMs": 1650, "type": "flags", "flags": 0}]
  })");
  testing_support::ChildOptions options;
  options.args = {"--hotkey-watch"};
  // OSTREL_CORE_SHORTCUTS has no value here, so the gesture is judged by the shortcuts the mode
  // uses without any configuration.
  options.env = {{"OSTREL_SIM_DESKTOP", scene.string()},
                 {"HOME", tmp.path().string()},
                 {"OSTREL_SCREEN_CONTEXT_ENABLED", "1"},
                 {"OSTREL_CORE_SHORTCUTS", std::nullopt}};
  testing_support::Child child(OSTREL_BINARY, options);
  ASSERT_TRUE(child.started());
  // Reads take lines in the order they were printed, so this sequence also fixes the order of the
  // opening reports: audio output, microphone, quiet context, shortcut status.
  EXPECT_EQ(
      child.read_line(10s),
      R"({"available":true,"headphones":false,"outputLevel":1.0,"transport":"usb","type":"audio-output"})");
  EXPECT_EQ(child.read_line(5s), R"({"inUse":false,"type":"microphone-activity"})");
  EXPECT_EQ(
      child.read_line(5s),
      R"({"focus":null,"microphoneApps":{"calls":[],"others":[],"recorders":[]},"screenSharing":false,"type":"quiet-context"})");
  EXPECT_EQ(child.read_line(5s), R"({"available":true,"type":"shortcut-status"})");
  // The id is 2^53 − 2, near the top of the integers a double holds exactly. It must come back
  // with the same digits, not rounded or in exponent form. The trailing newline ends the command.
  ASSERT_TRUE(child.write_stdin(R"({"type":"screen-context-baseline","id":9007199254740990})"
                                "\n"));
  EXPECT_EQ(
      child.read_line(5s),
      R"({"available":true,"id":9007199254740990,"ok":true,"type":"screen-context-baseline"})");
  // The hold starts once both flag bits are down and ends when they are released, one line for
  // each.
  EXPECT_EQ(child.read_line(5s), R"({"action":"voice-hold-start","type":"hotkey"})");
  EXPECT_EQ(child.read_line(5s), R"({"action":"voice-hold-end","type":"hotkey"})");
  // End of input is the normal way to stop this mode, so it must exit with status 0 and leave
  // standard error empty.
  child.close_stdin();
  EXPECT_EQ(child.wait(5s), 0);
  EXPECT_EQ(child.read_stderr(1s), "");
}

TEST(HotkeyWatchMode, AnInvalidConfigurationEndsTheMode) {
  testing_support::ChildOptions options;
  options.args = {"--hotkey-watch"};
  // No scene is named, so the result rests on the shortcut configuration alone. Only talk breaks
  // the rule in the expected message, with doubleTap true; dictation uses hold, and the double
  // taps of text and handsFreeDictation are not what the message names.
  options.env = {{"OSTREL_SIM_DESKTOP", std::nullopt},
                 {"OSTREL_CORE_SHORTCUTS",
                  R"({"talk": {"modifiers": ["Control", "Alt"], "keyCode": null, "doubleTap": true},
                      "text": {"modifiers": ["Control"], "keyCode": null, "doubleTap": true},
                      "dictation": {"modifiers": ["Control", "Fn"], "keyCode": null, "doubleTap": false},
                      "handsFreeDictation": {"modifiers": ["Control", "Fn"], "keyCode": null, "doubleTap": true}})"}};
  testing_support::Child child(OSTREL_BINARY, options);
  ASSERT_TRUE(child.started());
  // Standard input is still open at this point, so the mode has to end by itself and not because
  // its input closed.
  EXPECT_EQ(child.wait(10s), 1);
  EXPECT_EQ(child.read_stderr(1s),
            "Ostrel runtime: Talk, dictate and voice edit shortcuts must use hold.\n");
  // The complaint goes to standard error only; not even the opening status lines may appear on
  // standard output.
  EXPECT_EQ(child.read_line(100ms), std::nullopt);
}

}  // namespace
