// The list of waiting doors: the app's answers, the keyboard and pointer rules, ending doors.

#include "oneway/door/doors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "oneway/door/decision.hpp"
#include "oneway/door_fakes.hpp"

namespace {

using oneway::door::Action;
using oneway::door::Channel;
using oneway::door::Decision;
using oneway::door::DoorKind;
using oneway::door::Doors;
using oneway::door::Pending;
using oneway::lease::LeaseKind;
using oneway_test::FakeSenses;

// Keeps the reading end of a door's channel, so a test can see how the door ended after it has
// left the list.
struct Opened {
  std::shared_ptr<Channel> channel;
};

Opened open(Doors& doors, std::string id, std::string task = "t1",
            DoorKind kind = DoorKind::Connector, std::string place = "Gmail",
            std::optional<::platform::Rect> frame = std::nullopt,
            std::optional<::platform::Point> origin = std::nullopt) {
  auto [channel, sender] = Channel::make();
  Pending p;
  p.id = std::move(id);
  p.task_id = std::move(task);
  p.kind = kind;
  p.place = std::move(place);
  p.frame = frame;
  p.origin = origin;
  // The door owns the sending end. Once the door is destroyed the sender goes with it, which is
  // what closes the channel.
  p.waiter.emplace(std::move(sender));
  doors.open(std::move(p));
  return {channel};
}

// Outer spaces go first and trailing dots after, ignoring case. "  CONFIRM...  " therefore passes,
// while "confirm ." fails because a space is left once the dot is gone.
TEST(TypedConfirms, OnlyTheWordConfirmGoesAhead) {
  struct Case {
    std::string typed;
    bool confirms;
  } cases[] = {
      {"Confirm.", true},        {"  CONFIRM...  ", true}, {"confirm", true},
      {"confirm .", false},      {"confirmed", false},     {"", false},
      {"please confirm", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(oneway::door::typed_confirms(c.typed), c.confirms) << "'" << c.typed << "'";
}

TEST(Doors, TheAppsAnswersDecideTheDoorOnce) {
  Doors doors;
  auto a = open(doors, "a");
  auto b = open(doors, "b");
  auto c = open(doors, "c");
  // The typed word is checked before the door is looked up, so a wrong word gives this message
  // even for an id that doesn't exist.
  EXPECT_EQ(doors.act("gone", Action::Confirm, "nope"), oneway::door::kTypeConfirm);
  EXPECT_EQ(doors.act("a", Action::Confirm, "nope"), oneway::door::kTypeConfirm);
  // A wrong word leaves the door waiting, and the next try can still succeed.
  EXPECT_FALSE(a.channel->peek().closed);
  EXPECT_EQ(doors.act("a", Action::Confirm, "Confirm."), std::nullopt);
  EXPECT_EQ(a.channel->peek().decision, Decision::Typed);
  // Deciding a door takes it out of the list, so a second answer finds nothing and can't change
  // the first.
  EXPECT_EQ(doors.act("a", Action::Cancel), oneway::door::kNoLongerWaiting);

  EXPECT_EQ(doors.act("b", Action::Engage), std::nullopt);
  // Door "b" is at index 0 now that "a" has left. Engaging only marks the door; its channel stays
  // open.
  EXPECT_TRUE(doors.views()[0]["engaged"].get<bool>());
  EXPECT_FALSE(b.channel->peek().closed);
  EXPECT_EQ(doors.act("b", Action::Cancel), std::nullopt);
  EXPECT_EQ(b.channel->peek().decision, Decision::Cancelled);
  EXPECT_EQ(doors.act("b", Action::Engage), oneway::door::kNoLongerWaiting);

  // A door taken out without a decision closes its channel.
  doors.remove("c");
  auto closed = c.channel->peek();
  // Closed without a decision is a separate outcome, so a reader of the channel must check both
  // fields.
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.decision, std::nullopt);
  EXPECT_TRUE(doors.views().empty());
}

TEST(Doors, EndingAnAccessEndsTheDoorsOfThatTaskKindAndPlace) {
  Doors doors;
  auto gmail = open(doors, "gmail", "t1", DoorKind::Connector, "gmail");
  auto padded = open(doors, "padded", "t1", DoorKind::Connector, " gmail ");
  auto slack = open(doors, "slack", "t1", DoorKind::Connector, "Slack");
  auto other_task = open(doors, "other", "t2", DoorKind::Connector, "Gmail");
  auto desktop = open(doors, "desk", "t1", DoorKind::Desktop, "Mail");
  // The scope is trimmed and compared ignoring case with the door's place as it was opened.
  EXPECT_EQ(doors.end_access("t1", LeaseKind::Connector, std::string(" GMAIL ")), 1u);
  EXPECT_EQ(gmail.channel->peek().decision, Decision::Ended);
  // Only the scope passed in is trimmed. The place " gmail " keeps its spaces and so does not
  // equal "gmail".
  EXPECT_FALSE(padded.channel->peek().closed);
  EXPECT_FALSE(slack.channel->peek().closed);
  // A Drive lease matches Desktop doors, and an empty scope matches whatever the place. The count
  // of 1 shows that the Connector doors of the same task are left alone.
  EXPECT_EQ(doors.end_access("t1", LeaseKind::Drive, std::nullopt), 1u);
  EXPECT_EQ(desktop.channel->peek().decision, Decision::Ended);
  // Four doors belonged to t1 and two have ended, so two remain, and they get Closed instead of
  // Ended.
  EXPECT_EQ(doors.close_task("t1"), 2u);
  EXPECT_EQ(slack.channel->peek().decision, Decision::Closed);
  EXPECT_EQ(padded.channel->peek().decision, Decision::Closed);
  EXPECT_FALSE(other_task.channel->peek().closed);
}

TEST(Doors, TheViewHoldsEveryFieldInByteOrder) {
  Doors doors;
  auto [channel, sender] = Channel::make();
  Pending p;
  p.id = "d1";
  p.task_id = "t1";
  p.kind = DoorKind::Desktop;
  p.verb = oneway::door::Verb::Send;
  p.caption = "This presses Send.";
  p.label = "Send";
  p.place = "Mail";
  p.frame = ::platform::Rect{1, 2, 3, 4};
  p.opened_at = 10;
  p.expires_at = 60'010;
  p.waiter.emplace(std::move(sender));
  doors.open(std::move(p));
  // The whole text is compared, so a renamed, added or missing field fails the test. The frame's
  // numbers print as 4.0 because they are floating point, and unset holdingSince is written as
  // null, not left out.
  EXPECT_EQ(doors.views()[0].dump(),
            R"({"caption":"This presses Send.","engaged":false,"expiresAt":60010,)"
            R"("frame":{"height":4.0,"width":3.0,"x":1.0,"y":2.0},"holdMs":1000,)"
            R"("holdingSince":null,"id":"d1","kind":"desktop","label":"Send","openedAt":10,)"
            R"("place":"Mail","taskId":"t1","verb":"send"})");
}

class Sensing : public ::testing::Test {
 protected:
  std::optional<Decision> sense(const std::string& id, uint64_t now) {
    // sense takes both flags by reference and updates them, so they must last between calls.
    // operator[] creates a missing one as false, meaning the key has not yet been seen up.
    return doors.sense(id, senses, escape_released[id], control_released[id], now);
  }
  Doors doors;
  FakeSenses senses;
  std::map<std::string, bool> escape_released;
  std::map<std::string, bool> control_released;
};

TEST_F(Sensing, ControlHeldAloneForASecondGoesAhead) {
  open(doors, "a");
  senses.control = true;  // already down when the door came to the front
  EXPECT_EQ(sense("a", 0), std::nullopt);
  EXPECT_EQ(sense("a", 5000), std::nullopt);  // does not count until let go
  senses.control = false;
  // Seeing Control up once is what makes a later press count.
  EXPECT_EQ(sense("a", 5000), std::nullopt);
  senses.control = true;
  // The hold starts at the time of this call, 6000, so 6999 is 999 ms and still one short.
  EXPECT_EQ(sense("a", 6000), std::nullopt);
  EXPECT_EQ(doors.views()[0]["holdingSince"], 6000);
  EXPECT_EQ(sense("a", 6999), std::nullopt);
  // Shift joining in (Control no longer alone) clears the hold; it starts again after.
  senses.control = false;
  // Letting go discards the 999 ms already held instead of pausing the count.
  EXPECT_EQ(sense("a", 7000), std::nullopt);
  EXPECT_TRUE(doors.views()[0]["holdingSince"].is_null());
  senses.control = true;
  EXPECT_EQ(sense("a", 7100), std::nullopt);
  EXPECT_EQ(sense("a", 8099), std::nullopt);
  // Counted from the new start at 7100, this is exactly 1000 ms, and reaching the limit is enough.
  EXPECT_EQ(sense("a", 8100), Decision::Held);
}

TEST_F(Sensing, EscapeRefusesOnceItWasUp) {
  open(doors, "a");
  senses.esc = true;
  // Escape was already down when first looked at, so it may belong to something else and does not
  // refuse the door.
  EXPECT_EQ(sense("a", 0), std::nullopt);
  senses.esc = false;
  EXPECT_EQ(sense("a", 1), std::nullopt);
  senses.esc = true;
  EXPECT_EQ(sense("a", 2), Decision::Escape);
}

TEST_F(Sensing, OnlyTheFrontDoorReadsTheKeyboard) {
  open(doors, "a");
  open(doors, "b");
  // Set as if both keys had been seen up, to show that waiting behind another door undoes it.
  escape_released["b"] = true;
  control_released["b"] = true;
  senses.esc = false;
  EXPECT_EQ(sense("b", 0), std::nullopt);
  EXPECT_FALSE(escape_released["b"]);  // cleared while it waits behind another
  EXPECT_EQ(sense("a", 0), std::nullopt);
  senses.esc = true;
  // The call at time 0 saw Escape up for "a", so this press counts, and only for the front door.
  EXPECT_EQ(sense("a", 1), Decision::Escape);
  doors.remove("a");
  // Now in front, its keys count only after they were let go once.
  EXPECT_EQ(sense("b", 2), std::nullopt);
  senses.esc = false;
  EXPECT_EQ(sense("b", 3), std::nullopt);
  senses.esc = true;
  EXPECT_EQ(sense("b", 4), Decision::Escape);
}

TEST_F(Sensing, MovingThePointerFarFromTheTargetRefuses) {
  // The target's centre is (1000, 500); the pointer started 200 points to its left.
  const ::platform::Rect frame{975, 490, 50, 20};
  // Distance to the target is what matters: (1050, 500) is 50 points from the centre, nearer than
  // the 200 at the start, while (200, 500) is 800 away and refuses.
  const ::platform::Point origin{800, 500};
  struct Case {
    std::string name;
    ::platform::Point to;
    std::optional<::platform::Rect> frame;
    // An engaged door ignores the pointer, so someone using the app to answer can move away from
    // the target.
    bool engaged;
    std::optional<Decision> decision;
  } cases[] = {
      {"sideways past the target", {1050, 500}, frame, false, std::nullopt},
      {"toward the target", {1000, 500}, frame, false, std::nullopt},
      {"far away", {200, 500}, frame, false, Decision::Away},
      {"far away, engaged", {200, 500}, frame, true, std::nullopt},
      {"far away, no frame", {200, 500}, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Doors list;
    open(list, "a", "t1", DoorKind::Desktop, "Mail", c.frame, origin);
    if (c.engaged) list.act("a", Action::Engage);
    senses.move_to(c.to);
    // Both keys are up in this fixture, so only the pointer can decide the door here.
    bool esc = false, ctl = false;
    EXPECT_EQ(list.sense("a", senses, esc, ctl, 0), c.decision) << c.name;
  }
}

TEST(Close, ItsDoorGoesWithIt) {
  Doors doors;
  auto opened = open(doors, "a");
  { oneway::door::Close close(doors, "a"); }
  // Close removes the door when its scope ends, so leaving early can't strand one in the list. The
  // channel closes with it, as it does after remove.
  EXPECT_TRUE(doors.views().empty());
  EXPECT_TRUE(opened.channel->peek().closed);
}

}  // namespace
