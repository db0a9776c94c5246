// The shortcut watcher on the simulated Mac: the tap thread, its channel, the click shield,
// Escape swallowing, screen-context samples and the repairs of resets and missed releases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/actions.hpp"
#include "desktop/watchers/click_shield.hpp"
#include "desktop/watchers/hotkey_watcher.hpp"
#include "support/desktop_platform.hpp"

namespace {

using namespace desktop::hotkeys;
using platform::sim::InputKind;
using platform::sim::Scene;
using platform::sim::UserInput;
using std::chrono::milliseconds;

constexpr uint64_t C = 0x40000, A = 0x80000;

// after_ms is a place on one timeline, not a gap after the previous input: the lists below rise,
// such as 0, 50, 60, 70.
UserInput input(uint64_t after_ms, InputKind kind) {
  UserInput in;
  in.after_ms = after_ms;
  in.kind = kind;
  return in;
}

UserInput flags(uint64_t after_ms, uint64_t f) {
  UserInput in = input(after_ms, InputKind::flags);
  in.flags = f;
  return in;
}

UserInput at(uint64_t after_ms, InputKind kind, double x, double y) {
  UserInput in = input(after_ms, kind);
  in.at = {x, y};
  return in;
}

// One key input is a whole press, down and up, so a swallowed key shows as two lines in the log.
UserInput key(uint64_t after_ms, int64_t code) {
  UserInput in = input(after_ms, InputKind::key);
  in.key_code = code;
  return in;
}

Scene trusted() {
  Scene s;
  s.permissions.accessibility = true;
  return s;
}

// Collects actions until `count` came or the channel stayed quiet for a while.
std::vector<Action> collect(Channel<Action>& channel, size_t count,
                            milliseconds quiet = milliseconds(1500)) {
  std::vector<Action> out;
  while (out.size() < count) {
    Action a;
    // The quiet limit starts again after each action, so the whole wait can be longer than quiet.
    // A closed channel ends the loop too, with what had come so far.
    auto got = channel.receive_until(a, SteadyClock::now() + quiet, {});
    if (got != Channel<Action>::Got::value) break;
    out.push_back(a);
  }
  return out;
}

std::vector<ActionKind> kinds(const std::vector<Action>& actions) {
  std::vector<ActionKind> out;
  for (const Action& a : actions) out.push_back(a.kind);
  return out;
}

size_t swallowed(const std::vector<std::string>& log) {
  return std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.find("\"op\":\"user-input\"") != std::string::npos &&
           line.find("\"swallowed\":true") != std::string::npos;
  });
}

class ShortcutWatcher : public desktop_testing::SimPlatform {
 protected:
  // The switch is cleared on both sides of a test, so neither the caller's environment nor a test
  // that failed midway changes the next one.
  void SetUp() override { ::unsetenv("OSTREL_SCREEN_CONTEXT_ENABLED"); }
  void TearDown() override { ::unsetenv("OSTREL_SCREEN_CONTEXT_ENABLED"); }
};

TEST_F(ShortcutWatcher, WithoutAccessibilityItCannotStart) {
  use(Scene{});
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), models::AppError::unavailable("Native shortcuts are unavailable. Check "
                                                     "Ostrel's macOS Accessibility permission."));
}

TEST_F(ShortcutWatcher, AClickDuringTheTalkHoldIsSwallowedWhole) {
  auto& mac = use(trusted());
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_TRUE(w) << w.error().message;
  // The watcher is started on an idle scene and the inputs are loaded after it, so the tap is
  // there before the first of them.
  Scene s = trusted();
  s.user_input = {flags(0, C | A),
                  at(50, InputKind::mouse_down, 10, 10),
                  at(60, InputKind::mouse_drag, 20, 20),
                  flags(70, 0),  // the chord goes before the button
                  at(80, InputKind::mouse_up, 20, 20),
                  at(150, InputKind::click, 30, 30)};
  mac.load(s);
  auto got = collect(*w->actions(), 2);
  EXPECT_EQ(kinds(got),
            (std::vector<ActionKind>{ActionKind::voice_hold_start, ActionKind::voice_hold_end}));
  // Let the last click through before reading what was swallowed.
  collect(*w->actions(), 1, milliseconds(400));
  // Down, drag and up make 3. The up at 80 ms is swallowed although the chord went at 70 ms,
  // because the app would otherwise get an up without its down. The click at 150 ms begins after
  // the hold and passes.
  EXPECT_EQ(swallowed(mac.log_lines()), 3u);
  auto status = w->click_shield();
  EXPECT_EQ(status.consumed, 3u);
  ASSERT_TRUE(status.last);
  EXPECT_EQ(status.last->phase, ClickPhase::up);
  EXPECT_FALSE(status.last->voiceHoldActive);  // the hold had ended before the button went up
  EXPECT_GT(status.last->at, 0u);
  auto json = to_json(status);
  EXPECT_EQ(json["consumed"], 3);
  EXPECT_EQ(json["last"]["phase"], "up");
  EXPECT_EQ(to_json(ClickShieldStatus{}).dump(), R"({"consumed":0,"last":null})");
}

TEST_F(ShortcutWatcher, EscapeIsSwallowedOnlyWhileItCancelsAHold) {
  auto& mac = use(trusted());
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_TRUE(w) << w.error().message;
  Scene s = trusted();
  s.user_input = {flags(0, C | A), key(50, kEscapeKey), flags(100, 0), key(150, kEscapeKey)};
  mac.load(s);
  // The first Escape ends the hold, so letting go of the chord at 100 ms adds no voice_hold_end.
  // The second finds nothing held and still gives voice_stop.
  auto got = collect(*w->actions(), 3);
  EXPECT_EQ(kinds(got), (std::vector<ActionKind>{ActionKind::voice_hold_start,
                                                 ActionKind::voice_stop, ActionKind::voice_stop}));
  // The first Escape's down and up were swallowed; the second reached the app.
  EXPECT_EQ(swallowed(mac.log_lines()), 2u);
}

TEST_F(ShortcutWatcher, ADisabledTapIsResetAndSwitchedBackOn) {
  auto& mac = use(trusted());
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_TRUE(w) << w.error().message;
  Scene s = trusted();
  s.user_input = {input(0, InputKind::tap_disabled), flags(100, C), flags(150, C | A)};
  mac.load(s);
  // The reset gives voice_stop although nothing was held. The hold that starts at 150 ms proves
  // that the tap gets events again.
  EXPECT_EQ(kinds(collect(*w->actions(), 2)),
            (std::vector<ActionKind>{ActionKind::voice_stop, ActionKind::voice_hold_start}));
}

TEST_F(ShortcutWatcher, AMissedReleaseEndsWithVoiceStop) {
  auto& mac = use(trusted());
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_TRUE(w) << w.error().message;
  // A flags event that the tap sees while the devices never had the keys down.
  platform::events::Event e;
  e.type = platform::events::EventType::flags_changed;
  e.flags = C | A;
  // The posted event starts the hold, but the system's own state shows no key down. The voice_stop
  // comes from that comparison and not from a second event, so collect must wait for it.
  mac.events().post(platform::events::TapLocation::hid, e);
  EXPECT_EQ(kinds(collect(*w->actions(), 2)),
            (std::vector<ActionKind>{ActionKind::voice_hold_start, ActionKind::voice_stop}));
}

TEST_F(ShortcutWatcher, TheRuntimesOwnEventsAreIgnored) {
  ::setenv("OSTREL_SCREEN_CONTEXT_ENABLED", "1", 1);
  auto& mac = use(trusted());
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_TRUE(w) << w.error().message;
  platform::events::Event e;
  // Untagged, the flags would start a talk hold and the key would give a screen sample, as the
  // switch is on; the tag must suppress both.
  e.user_data = desktop::OWN_EVENT_TAG;
  e.type = platform::events::EventType::flags_changed;
  e.flags = C | A;
  mac.events().post(platform::events::TapLocation::hid, e);
  e.type = platform::events::EventType::key_down;
  e.key_code = 0;
  mac.events().post(platform::events::TapLocation::hid, e);
  EXPECT_TRUE(collect(*w->actions(), 1, milliseconds(400)).empty());
}

TEST_F(ShortcutWatcher, ScreenContextSamplesOnlyWithTheSwitch) {
  // Only the exact value 1 switches sampling on; true counts as off, like an unset variable. The
  // variable is set before the watcher starts.
  for (const char* value : {"1", "true", ""}) {
    if (*value)
      ::setenv("OSTREL_SCREEN_CONTEXT_ENABLED", value, 1);
    else
      ::unsetenv("OSTREL_SCREEN_CONTEXT_ENABLED");
    auto& mac = use(trusted());
    auto w = native::Watcher::start(CoreShortcuts::defaults());
    ASSERT_TRUE(w) << w.error().message;
    Scene s = trusted();
    s.user_input = {at(0, InputKind::click, 100.4, 200.6),
                    key(20, 0),
                    at(40, InputKind::scroll, 5, 6),
                    at(50, InputKind::scroll, 7, 8),
                    flags(200, C | A),
                    at(250, InputKind::mouse_down, 1, 1),
                    key(270, 0),
                    at(300, InputKind::mouse_up, 1, 1),
                    flags(350, 0)};
    std::vector<Action> expected;
    if (std::string_view(value) == "1") {
      using desktop::screen_context::Event;
      using desktop::screen_context::Reason;
      // The point is rounded to whole numbers, 100.4 to 100 and 200.6 to 201. The scroll at 50 ms,
      // 10 ms after the first, gives no sample of its own, and neither do the mouse and key inputs
      // during the talk hold from 200 to 350 ms.
      expected = {Action::screen(Event{std::pair{100, 201}, Reason::pointer}),
                  Action::screen(Event{std::nullopt, Reason::keyboard}),
                  Action::screen(Event{std::pair{5, 6}, Reason::scroll})};
    }
    expected.push_back(ActionKind::voice_hold_start);
    expected.push_back(ActionKind::voice_hold_end);
    mac.load(s);
    auto got = collect(*w->actions(), expected.size());
    // A second, short read catches actions beyond the expected ones, which the first would leave
    // unseen.
    auto extra = collect(*w->actions(), 1, milliseconds(300));
    got.insert(got.end(), extra.begin(), extra.end());
    EXPECT_EQ(got, expected) << value;
  }
}

TEST_F(ShortcutWatcher, AReaderThatFallsBehindStopsTheWatcherInsteadOfBlockingTheTap) {
  auto& mac = use(trusted());
  auto w = native::Watcher::start(CoreShortcuts::defaults());
  ASSERT_TRUE(w) << w.error().message;
  Scene s = trusted();
  for (uint64_t i = 0; i < 40; ++i) {
    // The times run from 0 and 5 ms for the first pass to 390 and 395 ms for the last; each pass
    // gives one hold start and one hold end.
    s.user_input.push_back(flags(2 * i * 5, C | A));
    s.user_input.push_back(flags((2 * i + 1) * 5, C));
  }
  mac.load(s);
  // Nobody reads while the 80 actions are made; the watcher ends after the 64 that fit.
  auto wakeup = std::make_shared<Wakeup>();
  w->actions()->attach(wakeup);
  auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (!w->actions()->closed() && SteadyClock::now() < deadline)
    wakeup->wait_until(wakeup->generation(), SteadyClock::now() + milliseconds(50));
  ASSERT_TRUE(w->actions()->closed());
  // Closing does not discard what was queued: the actions that fit can still be read. Asking for
  // 100 would show any beyond the capacity, and ended() is checked once they are drained.
  EXPECT_EQ(collect(*w->actions(), 100, milliseconds(100)).size(), native::kActionCapacity);
  EXPECT_TRUE(w->actions()->ended());
}

}  // namespace
