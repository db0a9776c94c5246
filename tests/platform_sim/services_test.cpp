// The simulated pasteboard, process table, audio hardware, small system services and tools, and
// the process-wide choice of platform.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/sim/simulated_mac.hpp"
#include "scenes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace sim_scenes;

// The scene starts the count at 7. Clearing makes it 8 and writing makes it 9, so a clear followed
// by a write moves the count by two.
TEST(Pasteboard, ClearingAndWritingEachCountAndWritingAdds) {
  SimulatedMac mac(notes_scene());
  Pasteboard& pb = mac.pasteboard();
  EXPECT_EQ(pb.change_count(), 7);
  EXPECT_EQ(pb.clear_contents(), 8);
  EXPECT_TRUE(pb.items()->empty());
  PasteboardItem item{{{kPlainTextType, "Hello there."}, {"org.nspasteboard.TransientType", ""}}};
  EXPECT_TRUE(pb.write_objects({item}));
  EXPECT_EQ(pb.change_count(), 9);
  // The whole item must come back, including the type whose data is empty: an empty value still
  // counts as a type that is present.
  EXPECT_EQ(*pb.items(), std::vector<PasteboardItem>{item});
  // Only the last log line is searched, and items() has been read since the write, so this also
  // holds reads to leaving no line after it.
  auto lines = mac.log_lines();
  EXPECT_NE(
      lines.back().find(
          R"("op":"pasteboard-write","items":[{"public.utf8-plain-text":"Hello there.","org.nspasteboard.TransientType":""}],"changeCount":9)"),
      std::string::npos);
}

TEST(Processes, AppsAndProcessesComeFromTheScene) {
  // The runtime is process 900 and its parent 899 is listed as a process. 950 is a child of 899
  // with no path, and 501 and 601 come from the scene's apps.
  Scene s = notes_scene();
  s.runtime_pid = 900;
  s.runtime_ppid = 899;
  s.processes = {Process{899, 1, "Tarvik", "/Applications/Tarvik.app/Contents/MacOS/Tarvik"},
                 Process{950, 899, "helper", {}}};
  s.secure_input = {true, 601};
  SimulatedMac mac(std::move(s));
  Apps& apps = mac.apps();
  EXPECT_EQ(apps.self_pid(), 900);
  EXPECT_EQ(apps.self_parent_pid(), 899);
  // The pids of apps and of plain processes come back in one ascending list. The runtime's own 900
  // is not in it, though its parent can still be asked for below.
  EXPECT_EQ(*apps.list_all_pids(4096), (std::vector<int32_t>{501, 601, 899, 950}));
  // The argument caps how many pids come back, and the cut keeps the start of the list.
  EXPECT_EQ(*apps.list_all_pids(2), (std::vector<int32_t>{501, 601}));
  EXPECT_EQ(apps.process_path(501), "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit");
  EXPECT_EQ(apps.process_name(501), "TextEdit");
  EXPECT_EQ(apps.process_parent(950), 899);
  EXPECT_EQ(apps.process_parent(900), 899);
  // An unknown pid gives no value, not an empty path.
  EXPECT_FALSE(apps.process_path(12345));
  EXPECT_EQ(apps.frontmost_app()->bundle_id, "com.apple.TextEdit");
  EXPECT_TRUE(apps.running_app(501)->active);
  EXPECT_FALSE(apps.running_app(601)->active);
  EXPECT_EQ(apps.running_apps_with_bundle_id("com.apple.mail").size(), 1u);
  EXPECT_EQ(apps.bundle_identifier("/System/Applications/Mail.app"), "com.apple.mail");
  EXPECT_TRUE(apps.secure_input_enabled());
  EXPECT_EQ(apps.secure_input_pid(), 601);
}

// Reads the 32-bit word at index i, so i = 2 takes bytes 8 to 11. Copying with memcpy avoids
// reading a byte buffer through a misaligned pointer. Nothing checks the length: the caller must
// know that b holds at least 4 * (i + 1) bytes.
uint32_t u32(const std::vector<uint8_t>& b, size_t i = 0) {
  uint32_t v;
  std::memcpy(&v, b.data() + 4 * i, 4);
  return v;
}

TEST(Audio, PropertiesDescribeTheScenesDevicesAndProcesses) {
  using audio::fourcc;
  Scene s;
  AudioOutput out;
  out.transport = fourcc("blea");
  out.headphones = true;
  // The second channel has a volume but no mute control at all, which is different from being
  // unmuted. The two element 2 reads below depend on this.
  out.channels = {AudioChannel{0.2, false}, AudioChannel{0.6, std::nullopt}};
  s.audio.output = out;
  s.audio.input_running = true;
  s.audio.processes = {AudioProcess{77, "us.zoom.xos", true}};
  SimulatedMac mac(std::move(s));
  audio::Audio& a = mac.audio();
  // Asks for the size first and then for exactly that many bytes, as callers of Core Audio do. A
  // property that does not exist ends at the size step with an empty optional. That return spells
  // out its type because both returns of the lambda must have the same one.
  auto read = [&](uint32_t object, uint32_t selector, uint32_t scope = audio::kScopeGlobal,
                  uint32_t element = 0) {
    auto size = a.property_data_size(object, {selector, scope, element});
    if (!size) return std::optional<std::vector<uint8_t>>();
    return a.property_data(object, {selector, scope, element}, *size);
  };
  uint32_t device = u32(*read(audio::kSystemObject, fourcc("dOut")));
  ASSERT_NE(device, 0u);
  EXPECT_EQ(u32(*read(device, fourcc("tran"))), fourcc("blea"));
  uint32_t stream = u32(*read(device, fourcc("stm#"), audio::kScopeOutput));
  EXPECT_EQ(u32(*read(stream, fourcc("term"))), fourcc("hdph"));
  EXPECT_FALSE(read(device, fourcc("volm"), audio::kScopeOutput));  // no main volume
  // The bytes are laid out as an AudioBufferList: word 0 is the number of buffers, word 1 is
  // padding before the first buffer, and word 2 is that buffer's channel count. Hence one buffer
  // with two channels.
  auto layout = *read(device, fourcc("slay"), audio::kScopeOutput);
  EXPECT_EQ(u32(layout, 0), 1u);
  EXPECT_EQ(u32(layout, 2), 2u);
  // Element 2 is the second channel. The scene holds 0.6 as a double and the property carries a
  // 32-bit float, so the bits are compared with 0.6f.
  EXPECT_EQ(std::bit_cast<float>(u32(*read(device, fourcc("volm"), audio::kScopeOutput, 2))), 0.6f);
  EXPECT_FALSE(read(device, fourcc("mute"), audio::kScopeOutput, 2));
  uint32_t input = u32(*read(audio::kSystemObject, fourcc("dIn ")));
  EXPECT_EQ(u32(*read(input, fourcc("gone"))), 1u);
  uint32_t process = u32(*read(audio::kSystemObject, fourcc("prs#")));
  EXPECT_EQ(u32(*read(process, fourcc("piri"))), 1u);
  EXPECT_EQ(u32(*read(process, fourcc("ppid"))), 77u);
  EXPECT_EQ(a.property_string(process, {fourcc("pbid")}), "us.zoom.xos");
  // A property is cut to the room the caller gives.
  EXPECT_EQ(a.property_data(audio::kSystemObject, {fourcc("dOut")}, 2)->size(), 2u);

  // With no output in the scene the default device can still be read, and its id is 0. Callers
  // must test for 0 and not only for a failed read.
  SimulatedMac silent{Scene{}};
  EXPECT_EQ(u32(*silent.audio().property_data(audio::kSystemObject, {fourcc("dOut")}, 4)), 0u);
}

TEST(SystemServices, FocusWatcherPowerReachabilityAndPreferences) {
  Scene s;
  // The scene is focused from the start, but permission is undecided, so the focus must stay
  // hidden until the request has been answered.
  s.permissions.focus_status = FocusAuthorization::not_determined;
  s.focused = true;
  s.focus_answer = FocusAuthorization::allowed;
  s.screen_sharing.reset();
  s.reachability_flags = 2;
  s.preferences["com.apple.HIToolbox"]["AppleFnUsageType"] = int64_t{2};
  SimulatedMac mac(std::move(s));
  EXPECT_EQ(mac.focus_status().authorization_status(), 0);
  EXPECT_FALSE(mac.focus_status().is_focused());
  int answered = -1;
  // The answer is checked on the next line without waiting, so the callback has to run before this
  // call returns.
  mac.focus_status().request_authorization([&](int status) { answered = status; });
  EXPECT_EQ(answered, kFocusAuthorized);
  EXPECT_EQ(mac.focus_status().is_focused(), true);

  EXPECT_FALSE(mac.screen_watcher().present());  // the query is unavailable
  auto id = mac.power().create_assertion("PreventUserIdleSystemSleep", "Ostrel", 255);
  ASSERT_TRUE(id);
  EXPECT_TRUE(mac.power().release_assertion(*id));
  // An assertion can be released once. The second release of the same id reports failure.
  EXPECT_FALSE(mac.power().release_assertion(*id));
  EXPECT_EQ(mac.reachability().any_address_flags(), 2u);
  // The call takes the key first and the app second, the reverse of the nesting in the scene's
  // map.
  EXPECT_EQ(mac.preferences().copy_app_value("AppleFnUsageType", "com.apple.HIToolbox"),
            PreferenceValue(int64_t{2}));
  EXPECT_FALSE(mac.preferences().copy_app_value("Other", "com.apple.HIToolbox"));
}

TEST(SpellChecker, FindsTheScenesMisspellingsInUtf16Units) {
  Scene s;
  s.spelling["teh"] = {"the", "ten"};
  SimulatedMac mac(std::move(s));
  SpellChecker& sc = mac.spell_checker();
  std::string text = "😀 teh cat, teh";
  auto ranges = sc.check_spelling(text);
  // Offsets count UTF-16 units, not bytes or characters. The emoji takes units 0 and 1 and the
  // space unit 2, so the first "teh" starts at 3 and the second at 12.
  EXPECT_EQ(*ranges, (std::vector<TextRange>{{3, 3}, {12, 3}}));
  EXPECT_EQ(*sc.guesses(text, {3, 3}), (std::vector<std::string>{"the", "ten"}));
  // Units 7 to 9 are "cat", a valid range without a misspelling: the list is there but empty.
  EXPECT_TRUE(sc.guesses(text, {7, 3})->empty());
  // The text is 15 units long and this range would end at 17, so there is no list at all.
  EXPECT_FALSE(sc.guesses(text, {14, 3}));
}

TEST(Commands, ToolsAnswerAsTheSceneSays) {
  Scene s = notes_scene();
  // A tool is named by its path alone; the other arguments in argv do not have to be in the scene.
  // The 5000 on osascript keeps it running long enough for the timeout and the cancel below to
  // come first.
  s.commands = {Command{"/usr/bin/textutil", "plain text\n", "", 0, 0},
                Command{"/usr/bin/osascript", "", "", 0, 5000}};
  SimulatedMac mac(std::move(s));
  CommandRunner& run = mac.commands();
  CommandRequest r;
  r.argv = {"/usr/bin/textutil", "-convert", "txt", "-stdout", "/tmp/x.rtf"};
  auto text = run.run(r);
  EXPECT_TRUE(text.succeeded());
  EXPECT_EQ(text.output, "plain text\n");

  r.argv = {"/usr/bin/osascript", "-l", "JavaScript"};
  r.timeout = std::chrono::milliseconds(20);
  auto slow = run.run(r);
  EXPECT_TRUE(slow.timed_out);
  // A run that was cut off has no exit status, so it cannot be mistaken for a tool that ended by
  // itself.
  EXPECT_FALSE(slow.exit_status);

  std::stop_source stop;
  // The timeout goes up to 10 seconds so that only the cancel can end the next run early.
  r.timeout = std::chrono::seconds(10);
  r.cancel = stop.get_token();
  // Declared after the stop source it refers to, so on leaving the test the thread is joined
  // before the source is destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto cancelled = run.run(r);
  EXPECT_TRUE(cancelled.cancelled);
  // Well below both the tool's own running time and the timeout, so a pass means the stop request
  // ended the run.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  r.argv = {"/usr/bin/nonexistent"};
  EXPECT_FALSE(run.run(r).started);
}

TEST(Commands, OpenBringsAnAppOfTheSceneToTheFront) {
  SimulatedMac mac(notes_scene());
  CommandRequest r;
  r.argv = {"/usr/bin/open", "-b", "com.apple.mail"};
  EXPECT_TRUE(mac.commands().run(r).succeeded());
  EXPECT_EQ(mac.apps().frontmost_app()->pid, 601);
  r.argv = {"/usr/bin/open", "-b", "com.example.missing"};
  // open itself starts and then fails with status 1, unlike a program that cannot be started.
  EXPECT_EQ(mac.commands().run(r).exit_status, 1);
  r.argv = {"/usr/bin/open", "https://example.com"};
  EXPECT_TRUE(mac.commands().run(r).succeeded());
  EXPECT_NE(mac.log_lines().back().find(R"("argv":["/usr/bin/open","https://example.com"])"),
            std::string::npos);
}

TEST(PlatformChoice, WithoutAnInstallNothingIsAvailable) {
  // The platform is shared by the whole process, so any earlier choice is cleared first. current()
  // still returns an object to call, and its services answer with refusals or no value.
  install(nullptr);
  auto os = current();
  EXPECT_FALSE(os->accessibility().is_process_trusted());
  EXPECT_FALSE(os->windows().preflight_screen_capture_access());
  EXPECT_FALSE(os->windows().copy_window_info(0, 0));
  EXPECT_FALSE(os->commands().run(CommandRequest{}).started);
}

TEST(PlatformChoice, TheEnvironmentNamesTheScene) {
  testing_support::TempDir dir;
  ::unsetenv("OSTREL_SIM_DESKTOP");
  // With the variable unset the install still succeeds and gives a desktop without apps or
  // permissions.
  ASSERT_TRUE(install_from_environment());
  EXPECT_FALSE(current()->accessibility().is_process_trusted());  // an empty desktop
  EXPECT_TRUE(current()->apps().running_apps().empty());

  testing_support::write_file(dir / "scene.json",
                              R"({"permissions": {"accessibility": true, "screenCapture": true}})");
  ::setenv("OSTREL_SIM_DESKTOP", (dir / "scene.json").c_str(), 1);
  ASSERT_TRUE(install_from_environment());
  EXPECT_TRUE(current()->accessibility().is_process_trusted());
  EXPECT_TRUE(current()->windows().preflight_screen_capture_access());

  // The same file is rewritten with a number where a boolean belongs. 1 is not taken as true, and
  // the message names both the variable and the path of the field.
  testing_support::write_file(dir / "scene.json", R"({"permissions": {"accessibility": 1}})");
  auto refused = install_from_environment();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "The simulated desktop in OSTREL_SIM_DESKTOP cannot be used: "
            "permissions.accessibility: invalid type: integer `1`, expected a boolean");
  EXPECT_TRUE(current()->accessibility().is_process_trusted());  // the last one stays
  ::unsetenv("OSTREL_SIM_DESKTOP");
  // Clears the process-wide choice so that later tests do not inherit this desktop.
  install(nullptr);
}

}  // namespace
