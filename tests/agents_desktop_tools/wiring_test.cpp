// The desktop tools' guards as the registry gives them: the drive leases, declines and plans of
// the one-way state, the one-way classifier and the door the one-way routes decide.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/desktop_tools/desktop_tools.hpp"
#include "agents/drive_pause/drive_pause.hpp"
#include "cancellation/cancellation.hpp"
#include "models/app_error.hpp"
#include "models/ids.hpp"
#include "oneway/door/decision.hpp"
#include "oneway/oneway.hpp"
#include "support/eventually.hpp"
#include "support/turn_fixture.hpp"

namespace {

using oneway::lease::LeaseKind;

// The guards of a registry whose one-way state the test reads and changes.
class RegistryGuards : public testing_support::TurnFixture {
 protected:
  void SetUp() override {
    TurnFixture::SetUp();
    make_registry({.one_way = std::make_shared<oneway::OneWay>(one_way)});
    guards = agents::desktop_guards_for(agents->services());
  }

  void grant(const std::string& task, std::optional<std::string> scope) {
    ASSERT_TRUE(one_way.leases().grant(
        task, oneway::lease::Planned{LeaseKind::Drive, "label", std::move(scope), "q"}, 15, now));
  }

  oneway::OneWay one_way;
  agents::DesktopGuards guards;
  // The door checks its lease against the wall clock.
  uint64_t now = models::now_ms();
};

TEST_F(RegistryGuards, ALeaseCoversItsOwnTaskAndAppOnly) {
  grant("t1", "Messages");
  struct Case {
    const char* task;
    const char* app;
    uint64_t at;
    bool covered;
  } cases[] = {
      {"t1", "Messages", now, true},  {"t1", "messages", now, true},
      {"t1", "Mail", now, false},     {"t1", "", now, false},
      {"t2", "Messages", now, false}, {"t1", "Messages", now + 15 * 60'000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guards.lease_covers(c.task, c.app, c.at), c.covered) << c.task << " " << c.app;
  }
}

TEST_F(RegistryGuards, AConsentForAnUnknownAppCoversNoNamedApp) {
  guards.plan("t1", agents::PlannedDrive{"Your Mac", "", "q1"});
  auto planned = one_way.leases().take_plan("t1");
  ASSERT_TRUE(planned);
  EXPECT_EQ(*planned, (oneway::lease::Planned{LeaseKind::Drive, "Your Mac", "", "q1"}));
  ASSERT_TRUE(one_way.leases().grant("t1", *planned, 15, now));
  EXPECT_TRUE(guards.lease_covers("t1", "", now));
  EXPECT_FALSE(guards.lease_covers("t1", "Messages", now));
}

TEST_F(RegistryGuards, DeclinesAndTheLeaseLengthComeFromTheOneWayState) {
  one_way.leases().decline("t1", LeaseKind::Drive, std::string("Messages"));
  one_way.leases().decline("t1", LeaseKind::Connector, std::string("Mail"));
  EXPECT_TRUE(guards.declined("t1", "MESSAGES"));
  EXPECT_FALSE(guards.declined("t1", "Mail"));
  EXPECT_FALSE(guards.declined("t2", "Messages"));

  ASSERT_TRUE(one_way.change(oneway::api::SettingsChange{60, std::nullopt}));
  EXPECT_EQ(guards.lease_minutes(), 60u);
  EXPECT_EQ(agents::consent_prompt("Messages", 60),
            "May I use the mouse and keyboard in Messages for the next hour? You can step in "
            "whenever you like: nudge the mouse or press Escape.");
}

TEST_F(RegistryGuards, TheClassifierFindsStepsThatCannotBeUndone) {
  auto send = guards.classify_press("Send", "AXButton", "TextEdit");
  ASSERT_TRUE(send);
  EXPECT_EQ(send->verb, "send");
  EXPECT_EQ(send->label, "Send");
  EXPECT_FALSE(guards.classify_press("Search", "AXButton", "TextEdit"));
  EXPECT_FALSE(guards.classify_press("Send", "AXStaticText", "TextEdit"));

  auto typed = guards.classify_typing("on my way\n", "Slack");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->verb, "send");
  EXPECT_FALSE(guards.classify_typing("on my way\n", "TextEdit"));
  EXPECT_FALSE(guards.classify_typing("on my way", "Slack"));

  auto enter = guards.classify_key("Enter", {}, "Messages");
  ASSERT_TRUE(enter);
  EXPECT_EQ(enter->verb, "send");
  EXPECT_FALSE(guards.classify_key("Enter", {}, "TextEdit"));
}

TEST_F(RegistryGuards, TheOneWayStateSeesTheDrivePausesHolds) {
  const std::string task = "held-task";
  EXPECT_FALSE(one_way.drive_held(task, "turn-1"));
  agents->drive_pause()->put_hold(task, agents::drive_pause::Hold{"turn-1", "mouse"});
  EXPECT_TRUE(one_way.drive_held(task, "turn-1"));
  EXPECT_FALSE(one_way.drive_held(task, "turn-2"));
  agents->drive_pause()->close(task);
  EXPECT_FALSE(one_way.drive_held(task, "turn-1"));
}

TEST_F(RegistryGuards, TheOneWayStateSeesTheDrivePauseOfItsOwnServices) {
  // Given or made by the registry, the pause whose holds the one-way state sees is the one its
  // tasks hold in, never another registry's.
  for (bool given : {true, false}) {
    auto pause = given ? std::make_shared<agents::drive_pause::DrivePause>() : nullptr;
    oneway::OneWay seeing;
    auto registry = agents::Agents::create(
        direct(fake, ledger), routing, history, [](agents::RunContext) {},
        {.one_way = std::make_shared<oneway::OneWay>(seeing), .drive_pause = pause},
        std::make_shared<const tool::Table>(main_entry::tools()));
    if (given) {
      EXPECT_EQ(registry.drive_pause(), pause);
    }
    registry.drive_pause()->put_hold("held-task", agents::drive_pause::Hold{"turn-1", "mouse"});
    EXPECT_TRUE(seeing.drive_held("held-task", "turn-1")) << given;
    EXPECT_FALSE(one_way.drive_held("held-task", "turn-1")) << "another registry's one-way state";
    registry.interrupt_all();
  }
}

// Door senses where nobody touches anything: only the app decides.
struct StillHands final : oneway::door::Senses {
  bool control_only() override { return false; }
  bool escape() override { return false; }
  std::optional<platform::Point> pointer() override { return std::nullopt; }
};

TEST_F(RegistryGuards, TheDoorWaitsForTheAppsDecision) {
  one_way.set_senses(std::make_shared<StillHands>());
  grant("t1", "Messages");
  struct Case {
    oneway::door::Action action;
    std::optional<std::string> refusal;
  } cases[] = {
      {oneway::door::Action::Confirm, std::nullopt},
      {oneway::door::Action::Cancel,
       std::string(oneway::door::model_text(oneway::door::Decision::Cancelled))},
  };
  for (const auto& c : cases) {
    models::AgentTask task;
    task.id = "t1";
    const agents::AnyDesktopAction action =
        desktop::DesktopAction{desktop::DesktopAction::Click{820, 100, desktop::MouseButton::left}};
    const std::optional<desktop::Target> target =
        desktop::Target{platform::Rect{800, 90, 60, 24}, "AXButton", "Send", "Messages", false};
    const std::string app = "Messages";
    auto cancellation = std::make_shared<agents::Cancellation>();
    agents::Hands hands;
    std::vector<std::string> lines;
    const agents::StatusReporter report = [&](std::string_view l) { lines.emplace_back(l); };
    auto desktop = std::make_shared<desktop::NativeDesktop>();
    const agents::DesktopStep step{task,     action,       target, app,
                                   *desktop, cancellation, hands,  report};
    const agents::DoorDescription door{"This presses \u201cSend\u201d in Messages.", "Send",
                                       "send"};

    auto waited = std::async(std::launch::async, [&] { return guards.one_way_door(step, door); });
    ASSERT_TRUE(testing_support::eventually([&] { return !one_way.doors().views().empty(); }));
    const auto views = one_way.doors().views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]["kind"], "desktop");
    EXPECT_EQ(views[0]["place"], "Messages");
    EXPECT_EQ(views[0]["verb"], "send");
    EXPECT_EQ(views[0]["taskId"], "t1");
    EXPECT_EQ(views[0]["frame"]["x"], 800);
    EXPECT_FALSE(one_way.doors().act(views[0].value("id", ""), c.action, "confirm"));
    auto decided = waited.get();
    ASSERT_TRUE(decided);
    EXPECT_EQ(*decided, c.refusal);
    EXPECT_FALSE(lines.empty());
  }
}

TEST_F(RegistryGuards, RevokingTheDriveLeaseEndsTheDoorThatWaitsOnIt) {
  one_way.set_senses(std::make_shared<StillHands>());
  grant("t1", "Messages");
  models::AgentTask task;
  task.id = "t1";
  const agents::AnyDesktopAction action =
      desktop::DesktopAction{desktop::DesktopAction::Key{"Enter", {}}};
  const std::optional<desktop::Target> target;
  const std::string app = "Messages";
  auto cancellation = std::make_shared<agents::Cancellation>();
  agents::Hands hands;
  const agents::StatusReporter report = [](std::string_view) {};
  desktop::NativeDesktop desktop;
  const agents::DesktopStep step{task, action, target, app, desktop, cancellation, hands, report};
  auto waited = std::async(std::launch::async, [&] {
    return guards.one_way_door(step, agents::DoorDescription{"Sends it.", "Return", "send"});
  });
  ASSERT_TRUE(testing_support::eventually([&] { return !one_way.doors().views().empty(); }));
  EXPECT_EQ(one_way.doors().views()[0]["frame"], nullptr);
  // The place of a drive lease is its scope: the door of that app ends.
  EXPECT_EQ(one_way.doors().end_access("t1", LeaseKind::Drive, std::string("messages")), 1u);
  auto decided = waited.get();
  ASSERT_TRUE(decided);
  EXPECT_EQ(*decided, std::string(oneway::door::model_text(oneway::door::Decision::Ended)));
}

}  // namespace
