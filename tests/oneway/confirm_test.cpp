// One step waiting on its door: every way the wait ends, and what it writes on the task.

#include "oneway/door/confirm.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "cancellation/cancellation.hpp"
#include "oneway/door_fakes.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace std::chrono_literals;
using oneway::door::Action;
using oneway::door::Decision;
using oneway::lease::LeaseKind;
using oneway_test::FakeSenses;
using testing_support::eventually;
using testing_support::FakeClock;

// A door list, a lease of task t1 for the Gmail account "acct-1", senses and clocks.
class World {
 public:
  // The lease runs 15 minutes from the fake clock's start, so tests can end it by advancing that
  // clock. The check is an EXPECT because gtest's fatal ASSERT can't be used in a constructor.
  World() {
    EXPECT_TRUE(leases.grant("t1", {LeaseKind::Connector, "Gmail", "acct-1", "q"}, 15,
                             FakeClock::kWallStart));
  }

  // Starts the wait on its own thread and returns once the door is in the list.
  std::future<models::Result<Decision>> start(std::optional<::platform::Rect> frame = {}) {
    oneway::door::ConfirmRequest request;
    request.frame = frame;
    request.lease_kind = LeaseKind::Connector;
    // Kind and scope must match the lease granted in the constructor, which is held under the
    // account "acct-1" and not under the place name "Gmail".
    request.lease_scope = "acct-1";
    // The request keeps plain pointers into this World, so the World must outlive the wait.
    request.doors = &doors;
    request.leases = &leases;
    request.task_id = "t1";
    request.step = {"This uses your Gmail account to send email, so it goes out.", "send email",
                    oneway::door::Verb::Send};
    request.place = "Gmail";
    request.senses = senses;
    request.cancellation = &cancellation;
    // Called from the waiting thread while the test reads the lines from its own, hence the lock.
    request.report = [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    };
    request.clock = &clock;
    // The request is captured by copy because this function returns while the thread still runs.
    // Without launch::async the call could be deferred until get(), and the door awaited below
    // would never appear.
    auto waiting =
        std::async(std::launch::async, [request] { return oneway::door::confirm(request); });
    EXPECT_TRUE(eventually([&] { return !doors.views().empty(); }));
    return waiting;
  }

  // Usable only while the door is still in the list, since at(0) throws on an empty one.
  std::string door_id() { return doors.views().at(0)["id"].get<std::string>(); }

  std::vector<std::string> status_lines() {
    std::lock_guard lock(mu);
    return lines;
  }

  oneway::door::Doors doors;
  oneway::lease::Leases leases;
  std::shared_ptr<FakeSenses> senses = std::make_shared<FakeSenses>();
  agents::Cancellation cancellation;
  FakeClock clock;
  std::mutex mu;
  std::vector<std::string> lines;
};

// World stays a class of its own so that the table test below can build a fresh one for each row.
class Confirming : public ::testing::Test, public World {};

TEST_F(Confirming, AConfirmInTheAppGoesAhead) {
  auto waiting = start();
  auto view = doors.views().at(0);
  EXPECT_EQ(view["place"], "Gmail");
  // Times are in milliseconds, so an unanswered door lasts one minute.
  EXPECT_EQ(view["expiresAt"].get<uint64_t>(), view["openedAt"].get<uint64_t>() + 60'000);
  EXPECT_EQ(view["frame"], nullptr);
  // An empty result from act means the answer was accepted; otherwise it returns a message.
  EXPECT_EQ(doors.act(door_id(), Action::Confirm, "confirm"), std::nullopt);
  EXPECT_EQ(waiting.get(), Decision::Typed);
  EXPECT_EQ(status_lines(),
            (std::vector<std::string>{
                "Waiting for you to confirm. This uses your Gmail account to send email, so it "
                "goes out.",
                "Confirmed. Going ahead."}));
  EXPECT_TRUE(doors.views().empty());
}

TEST(Confirm, EveryOtherEndingRefusesWithItsLine) {
  struct Case {
    std::string name;
    std::function<void(World&)> act;
    Decision decision;
    std::string line;
  } cases[] = {
      {"cancel in the app", [](World& t) { t.doors.act(t.door_id(), Action::Cancel); },
       Decision::Cancelled, "You said no to that step, so it was not done."},
      {"Escape", [](World& t) { t.senses->esc = true; }, Decision::Escape,
       "You said no to that step, so it was not done."},
      {"a minute without answer", [](World& t) { t.clock.advance(60s); }, Decision::TimedOut,
       "Nobody confirmed that step, so it was not done."},
      {"the task cancelled", [](World& t) { t.cancellation.cancel(); }, Decision::Closed,
       "Stopped before that step."},
      {"control handed back", [](World& t) { t.cancellation.yield_control("escape"); },
       Decision::Closed, "Stopped before that step."},
      {"the access ended",
       [](World& t) { t.doors.end_access("t1", LeaseKind::Connector, "gmail"); }, Decision::Ended,
       "Your permission ended while that step waited, so it was not done."},
  };
  // Each ending gets a new World, as a cancelled task or an advanced clock would spoil the next
  // row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World t;
    // Declared after the World on purpose: a future from std::async waits in its destructor, so
    // the thread is done before the members it points to are destroyed.
    auto waiting = t.start();
    c.act(t);
    EXPECT_EQ(waiting.get(), c.decision);
    EXPECT_EQ(t.status_lines().back(), c.line);
    EXPECT_TRUE(t.doors.views().empty());
  }
}

TEST_F(Confirming, AGoAheadAfterTheLeaseEndedBecomesEnded) {
  auto waiting = start();
  // The clock moves before the answer, so the typed word arrives when the lease is already over.
  // The same answer under a live lease gives Typed.
  clock.advance(15min);  // the lease's end
  doors.act(door_id(), Action::Confirm, "confirm");
  EXPECT_EQ(waiting.get(), Decision::Ended);
}

TEST_F(Confirming, AControlHoldGoesAheadOnlyOnceControlIsUp) {
  auto waiting = start();
  senses->control = true;
  // The hold must have begun before the clock moves, or the second added next would not count
  // toward it.
  ASSERT_TRUE(eventually([&] { return !doors.views().at(0)["holdingSince"].is_null(); }));
  clock.advance(1s);
  // Decided: the door leaves the list, but the step waits for Control to come up.
  ASSERT_TRUE(eventually([&] { return doors.views().empty(); }));
  // Only the opening line has been written; "Confirmed" waits for the key to come up.
  EXPECT_EQ(status_lines().size(), 1u);
  senses->control = false;
  EXPECT_EQ(waiting.get(), Decision::Held);
  EXPECT_EQ(status_lines().back(), "Confirmed. Going ahead.");
}

TEST_F(Confirming, ControlStillDownAtTheDoorsDeadlineStopsTheStep) {
  auto waiting = start();
  senses->control = true;
  ASSERT_TRUE(eventually([&] { return !doors.views().at(0)["holdingSince"].is_null(); }));
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return doors.views().empty(); }));
  // With the second already spent on the hold this makes 60, the door's full life. The deadline
  // still applies although the door has left the list.
  clock.advance(59s);
  EXPECT_EQ(waiting.get(), Decision::Closed);
  EXPECT_EQ(status_lines().back(), "Stopped before that step.");
}

TEST_F(Confirming, ADoorWithAFrameRemembersWhereThePointerWas) {
  // Set before the wait starts, so this is the position the door records as its origin.
  senses->move_to(::platform::Point{800, 500});
  auto waiting = start(::platform::Rect{975, 490, 50, 20});
  // The target's centre is (1000, 500), so the pointer goes from 200 points away to 800.
  senses->move_to(::platform::Point{200, 500});
  EXPECT_EQ(waiting.get(), Decision::Away);
}

}  // namespace
