/*
 * Performs clicks, keys, scrolls and typing on a simulated Mac and checks what arrives there. The
 * evidence comes from two places: the simulator's log of operations, and an event tap that sees
 * the posted events themselves. A shared cancellation record links the parts: a cancel, a user's
 * take-over or the typing's own pointer check changes it, and later actions read it before they
 * post anything. Typing also stops partway when that record changes, so several tests work out how
 * far it got.
 */
#include "desktop/actions.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/user_input_watch.hpp"
#include "models/json.hpp"
#include "support/desktop_platform.hpp"
#include "support/desktop_scenes.hpp"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopAction;
using desktop_testing::editor_scene;
using desktop_testing::user_input;
using platform::Point;
using platform::sim::InputKind;
namespace ev = platform::events;

// The main display of the editor scene, captured at twice its size in points.
const desktop::Geometry kGeometry{0, 0, 1440, 900, 2880, 1800};

// Keeps the log's order, so a test can index the entries by the order of its actions. Lines that
// are not JSON are passed over.
std::vector<models::json::Value> log_ops(const platform::sim::SimulatedMac& mac,
                                         std::string_view op) {
  std::vector<models::json::Value> out;
  for (const std::string& line : mac.log_lines()) {
    auto v = models::json::parse(line);
    if (v && (*v)["op"] == op) out.push_back(*v);
  }
  return out;
}

// Every posted event as an event tap sees it.
class Recorder {
 public:
  // The mask ~0ull asks for every event type. The tap only listens and its callback passes each
  // event on, so recording does not change what the simulator receives. The callback holds this,
  // so a Recorder must stay where it was built, and it must exist before the action it is to
  // record.
  Recorder() {
    tap_ = platform::current()->events().create_tap(
        ev::TapLocation::session, ev::TapPlacement::tail, ev::TapOption::listen_only, ~0ull,
        [this](ev::Event& e) {
          seen_.push_back(e);
          return ev::TapVerdict::pass;
        });
  }
  const std::vector<ev::Event>& events() {
    // Events reach the callback while the tap runs, so without this short run the list would lack
    // what was just posted.
    tap_->run_for(20ms);
    return seen_;
  }

 private:
  std::unique_ptr<ev::EventTap> tap_;
  std::vector<ev::Event> seen_;
};

class Actions : public desktop_testing::SimPlatform {
 protected:
  // One record serves the whole test. A take-over or a cancel stays in it, so every later perform
  // through the fixture is refused.
  std::shared_ptr<agents::Cancellation> task = std::make_shared<agents::Cancellation>();
  desktop::NativeDesktop desk;

  models::Status perform(DesktopAction action, const desktop::Geometry& g = kGeometry) {
    return desk.perform(action, g, task);
  }
};

// Describes the state before an action and the one error it must give. Where a case has two things
// wrong, the expected error shows which check comes first.
struct CheckCase {
  const char* name;
  bool cancelled;
  const char* taken_over;
  bool trusted;
  desktop::Geometry geometry;
  models::AppError expected;
};

class ChecksBeforeEveryAction : public desktop_testing::SimPlatform,
                                public ::testing::WithParamInterface<CheckCase> {};

// The order is cancelled, taken over, permission, layout. Each of the first three cases also
// breaks the check after its own, so swapping two neighbouring checks would change an answer. The
// foreground and the background action must give the same error.
TEST_P(ChecksBeforeEveryAction, RefuseInOrder) {
  const CheckCase& c = GetParam();
  auto scene = editor_scene();
  scene.permissions.accessibility = c.trusted;
  auto& mac = use(scene);
  auto task = std::make_shared<agents::Cancellation>();
  if (c.cancelled) task->cancel();
  if (c.taken_over) task->yield_control(c.taken_over);
  desktop::NativeDesktop desk;
  auto fg = desk.perform(DesktopAction{DesktopAction::Type{"hi"}}, c.geometry, task);
  ASSERT_FALSE(fg);
  EXPECT_EQ(fg.error(), c.expected);
  auto bg = desk.perform_background(
      desktop::BackgroundAction{desktop::BackgroundAction::Press{1700, 200}}, c.geometry, task);
  ASSERT_FALSE(bg);
  EXPECT_EQ(bg.error(), c.expected);
  // A refusal has to come before any effect, so the log must hold no trace of either action.
  EXPECT_TRUE(log_ops(mac, "key").empty());
  EXPECT_TRUE(log_ops(mac, "press").empty());
}

// Differs from the scene's display in both points and pixels, so a screenshot with this geometry
// counts as out of date.
const desktop::Geometry kOtherLayout{0, 0, 1512, 982, 3024, 1964};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksBeforeEveryAction,
    ::testing::Values(
        CheckCase{"cancelled", true, "mouse", true, kGeometry, models::AppError::cancelled()},
        CheckCase{"taken_over", false, "keyboard", false, kGeometry,
                  models::AppError::taken_over("You took over before this action.")},
        CheckCase{"untrusted", false, nullptr, false, kOtherLayout,
                  models::AppError::forbidden(
                      "Enable Ostrel in macOS System Settings > Privacy & Security > "
                      "Accessibility, then restart the app before using computer control.")},
        CheckCase{"layout", false, nullptr, true, kOtherLayout,
                  models::AppError::bad_request(
                      "The display layout changed. Capture a new screen before controlling it.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Actions, AClickLandsOnTheMappedPointAsTheRuntimesOwnEvents) {
  auto& mac = use(editor_scene());
  Recorder recorder;
  // Begins far from the target, so the check below can only pass if the click itself moves the
  // start point.
  desktop::platform::set_watch_start_point(Point{1, 1});
  ASSERT_TRUE(perform(DesktopAction{DesktopAction::Click{1700, 200, desktop::MouseButton::left}}));
  auto clicks = log_ops(mac, "click");
  ASSERT_EQ(clicks.size(), 1u);
  // The screenshot has two pixels to a point, so pixel (1700, 200) is the point (850, 100).
  EXPECT_EQ(clicks[0]["point"], models::json::Value::array({850.0, 100.0}));
  EXPECT_EQ(clicks[0]["button"], "left");
  // The click lands on the topmost element, the button's text, and not on the button around it.
  EXPECT_EQ(clicks[0]["element"], "send-label");
  // The jump to the click's target is not the user's movement.
  EXPECT_EQ(desktop::platform::watch_start_point(), (Point{850, 100}));
  const auto& seen = recorder.events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, ev::EventType::left_mouse_down);
  EXPECT_EQ(seen[1].type, ev::EventType::left_mouse_up);
  // Both halves of the click need the tag, since it is what tells the runtime's events from the
  // user's.
  for (const auto& e : seen) EXPECT_EQ(e.user_data, desktop::OWN_EVENT_TAG);

  // The screenshot is 2880 pixels wide, so x = 2880 is the first column outside it.
  auto outside =
      perform(DesktopAction{DesktopAction::Click{2880, 10, desktop::MouseButton::right}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "Click coordinates are outside the most recent screenshot.");
}

TEST_F(Actions, KeysCarryTheirModifierFlags) {
  auto& mac = use(editor_scene());
  ASSERT_TRUE(perform(DesktopAction{DesktopAction::Key{"A", {"meta"}}}));
  ASSERT_TRUE(perform(DesktopAction{DesktopAction::Key{"End", {}}}));
  auto keys = log_ops(mac, "key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]["keyCode"], 0);
  // Only the meta key is held here, so the flags are exactly its bit. The next key must show 0,
  // which proves that the modifier does not stick.
  EXPECT_EQ(keys[0]["flags"], 0x100000);
  EXPECT_EQ(keys[0]["tag"], true);
  EXPECT_EQ(keys[1]["keyCode"], 119);
  EXPECT_EQ(keys[1]["flags"], 0);
  // Command-A selected the whole note, End moved the caret to its end.
  EXPECT_EQ(mac.selection_of("body"), (platform::TextRange{10, 0}));

  // Built directly, the action has not been through parse, so perform has to refuse an unknown key
  // by itself.
  auto unsupported = perform(DesktopAction{DesktopAction::Key{"F5", {}}});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), models::AppError::bad_request("Unsupported key."));
}

TEST_F(Actions, ScrollingTurnsTheWheelsTheOtherWay) {
  auto& mac = use(editor_scene());
  ASSERT_TRUE(perform(DesktopAction{DesktopAction::Scroll{30, 120}}));
  ASSERT_TRUE(perform(DesktopAction{DesktopAction::Scroll{0, 0}}));
  auto scrolls = log_ops(mac, "scroll");
  ASSERT_EQ(scrolls.size(), 2u);
  // The vertical wheel comes first and both signs are turned: dx 30 and dy 120 become -120 and
  // -30.
  EXPECT_EQ(scrolls[0]["wheels"], models::json::Value::array({-120, -30}));
  EXPECT_EQ(scrolls[0]["units"], "pixel");
  EXPECT_EQ(scrolls[0]["tag"], true);
  // A scroll by nothing is still posted and succeeds.
  EXPECT_EQ(scrolls[1]["wheels"], models::json::Value::array({0, 0}));
}

TEST_F(Actions, TypingReachesTheFocusedFieldOneCharacterAtATime) {
  auto& mac = use(editor_scene());
  Recorder recorder;
  ASSERT_TRUE(perform(DesktopAction{DesktopAction::Type{"h\u00e9llo\U0001F600"}}));
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\nh\u00e9llo\U0001F600");
  auto keys = log_ops(mac, "key");
  ASSERT_EQ(keys.size(), 6u);
  // The key code and flags stay 0 for every character, because the text itself is carried by the
  // event and not by a key position.
  for (const auto& k : keys) {
    EXPECT_EQ(k["keyCode"], 0);
    EXPECT_EQ(k["flags"], 0);
  }
  const auto& seen = recorder.events();
  ASSERT_EQ(seen.size(), 12u);  // a down and an up per character
  // The sixth character's key down is at index 2 * 5 = 10. The emoji is a surrogate pair, and both
  // units must be in one event or the field would receive two broken halves.
  EXPECT_EQ(seen[10].text, u"\U0001F600");
  EXPECT_EQ(seen[10].text.size(), 2u);
  EXPECT_EQ(seen[11].type, ev::EventType::key_up);
}

// Reads the count from a message such as "Typing stopped after 42 of 300 characters.", giving 42.
// The fixed opening is 21 characters long, and stoul stops at the space after the digits. Any
// other wording, or another total, gives nothing.
std::optional<size_t> typed_before_stop(const std::string& message, size_t total) {
  size_t typed = 0;
  std::string tail = " of " + std::to_string(total) + " characters.";
  if (!message.starts_with("Typing stopped after ") || !message.ends_with(tail)) return {};
  typed = std::stoul(message.substr(21));
  return typed;
}

TEST_F(Actions, TheUsersScrollStopsTypingThroughTheWatch) {
  auto scene = editor_scene();
  scene.user_input = {user_input(150, InputKind::scroll, {500, 500})};
  scene.user_input[0].dy = 3;
  auto& mac = use(scene);
  // The watch does not know about the typing. It hands the reason to this callback, which yields
  // the task, and the typing notices that between characters. The callback holds its own pointer
  // to the task.
  auto watch = desk.watch_user_input(std::make_shared<std::function<void(const std::string&)>>(
      [task = task](const std::string& reason) { task->yield_control(reason); }));
  ASSERT_TRUE(watch);
  // Long enough that the scroll comes while the typing is still under way, which the two bounds on
  // the count confirm.
  std::string text(300, 'x');
  auto typed = perform(DesktopAction{DesktopAction::Type{text}});
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().status, 409);
  // The take-over cut the typing short: the task's ending and its pause decide by this code and
  // by the mark of a stopped typing, which its note comes from.
  EXPECT_EQ(typed.error().code, models::ErrorCode::taken_over);
  EXPECT_TRUE(typed.error().typing_stopped);
  auto count = typed_before_stop(typed.error().message, 300);
  ASSERT_TRUE(count) << typed.error().message;
  EXPECT_GT(*count, 0u);
  EXPECT_LT(*count, 300u);
  EXPECT_EQ(task->yielded(), "scroll");
  // What was typed before the stop stays.
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n" + std::string(*count, 'x'));
  // Once taken over, typing does not start again.
  auto again = perform(DesktopAction{DesktopAction::Type{"more"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), models::AppError::taken_over("You took over before this action."));
}

// No watch is started here: the typing compares the pointer with its starting place by itself and
// yields the record. The pointer starts at x = 700, so 710 is ten points away and stops it, while
// 706 is exactly six and does not.
TEST_F(Actions, MovingThePointerMoreThanSixPointsStopsTyping) {
  struct Case {
    double to_x;
    bool stops;
  } cases[] = {{710, true}, {706, false}};
  for (const Case& c : cases) {
    auto scene = editor_scene();
    scene.user_input = {user_input(60, InputKind::mouse_move, {c.to_x, 400})};
    auto& mac = use(scene);
    // Each case needs a fresh record, since the take-over in the first would refuse the second
    // before it typed anything.
    auto record = std::make_shared<agents::Cancellation>();
    std::string text(40, 'y');
    auto typed = desk.perform(DesktopAction{DesktopAction::Type{text}}, kGeometry, record);
    // Waits until the simulated movement has happened. Without this, the case that should not stop
    // could pass merely because the pointer had not moved yet.
    ASSERT_TRUE(desktop_testing::eventually([&] { return !log_ops(mac, "user-input").empty(); }));
    if (!c.stops) {
      EXPECT_TRUE(typed) << typed.error().message;
      EXPECT_FALSE(record->yielded());
      continue;
    }
    ASSERT_FALSE(typed);
    auto count = typed_before_stop(typed.error().message, 40);
    ASSERT_TRUE(count) << typed.error().message;
    EXPECT_LT(*count, 40u);
    EXPECT_EQ(record->yielded(), "mouse");
  }
}

TEST_F(Actions, CancellingWhileTypingFinishesTheCurrentCharacterAndStops) {
  auto& mac = use(editor_scene());
  std::thread canceller([task = task] {
    std::this_thread::sleep_for(80ms);
    task->cancel();
  });
  auto typed = perform(DesktopAction{DesktopAction::Type{std::string(500, 'z')}});
  // Joined before the first assertion, because a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), models::AppError::cancelled());
  auto keys = log_ops(mac, "key");
  EXPECT_GT(keys.size(), 0u);
  EXPECT_LT(keys.size(), 500u);
  // The error for a cancel has no count, so the log supplies it. One z in the field for each
  // logged key shows that no character was left half done.
  EXPECT_EQ(mac.value_of("body"), "Dear Ann,\n" + std::string(keys.size(), 'z'));
}

TEST_F(Actions, RunActionAnswersForEitherKind) {
  auto& mac = use(editor_scene());
  // Exactly one of the two optionals is filled. A foreground action gives a fixed sentence, a
  // background action gives its own description, and two empty ones are an error.
  auto delivered = desktop::run_action(desk, DesktopAction{DesktopAction::Key{"Space", {}}},
                                       std::nullopt, kGeometry, task);
  EXPECT_EQ(delivered, "Input event delivered.");
  auto pressed = desktop::run_action(
      desk, std::nullopt, desktop::BackgroundAction{desktop::BackgroundAction::Press{1700, 200}},
      kGeometry, task);
  EXPECT_EQ(pressed, "Pressed the button \"Send\" without moving your pointer.");
  auto neither = desktop::run_action(desk, std::nullopt, std::nullopt, kGeometry, task);
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error(),
            models::AppError::bad_request("The desktop tool arguments are invalid."));
  // Only the middle call may have pressed something.
  EXPECT_EQ(log_ops(mac, "press").size(), 1u);
}

}  // namespace
