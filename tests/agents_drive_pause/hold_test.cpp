// The hold a turn enters when the user takes over, the per-call decision, the wait for the
// control slot and the checks before a desktop action.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agents/drive_pause/hold.hpp"
#include "agents/drive_pause/takeover.hpp"
#include "desktop/actions.hpp"
#include "models/permits.hpp"
#include "pause_fixture.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/full_disk.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace drive_pause_test;
using agents::drive_pause::HoldEnd;
using agents::drive_pause::Phase;
using agents::drive_pause::Resumed;
using agents::drive_pause::Stopped;
using agents::drive_pause::TimedOut;

// Runs the hold on a fake clock whose sleep callback plays the user: it moves the pointer, presses
// Escape or asks for a resume at a chosen moment. A take-over is first recorded on the
// cancellation; hold() then sleeps and looks again, pass by pass, until it ends as Resumed,
// TimedOut, Stopped or an error. Most checks read how long the clock slept, so they are exact and
// take no real time. The rest covers the decision before a call, the wait for the control slot,
// which needs real threads, and the check before a desktop action, which can itself record a
// take-over.
constexpr std::string_view kMovedPaused =
    "You moved the mouse, so I paused. Resume from the notch when you're ready, or press Esc to "
    "stop.";

class HoldTest : public RecordFixture {
 protected:
  // Plays a take-over and runs the hold to its end. The setting is copied to the cancellation
  // before the reason is recorded, so that both judge it alike. Without a desktop the hold has no
  // pointer or Escape key to look at.
  models::Result<HoldEnd> run(std::string reason, std::chrono::nanoseconds before_deadline,
                              desktop::Desktop* with = nullptr) {
    auto& cancellation = *record->cancellation();
    pause->sync_setting(cancellation);
    cancellation.yield_control(reason);
    // The deadline counts from the fake clock's now. The cast is needed because a time point does
    // not take a finer duration without one.
    const auto deadline =
        manual.now() +
        std::chrono::duration_cast<agents::drive_pause::Steady::duration>(before_deadline);
    return agents::drive_pause::hold(pause, *record, with, std::move(reason), deadline, manual);
  }

 public:
  // The task's hold as it was on the first pass.
  std::optional<agents::drive_pause::Hold> first_hold;
  void keep_first_hold() {
    // The hold is read during a sleep because its entry is gone once hold() has returned. The id
    // and the turn are copied here, so this must be called after the SetUp() that made the record.
    manual.on_sleep([this, id = id(), turn = turn()](std::chrono::nanoseconds) {
      if (!first_hold) first_hold = pause->hold_of(id, turn);
    });
  }

  // The sleep callback gets the total slept so far, not the length of one sleep, so tests can act
  // at a given moment such as 300 ms.
  testing_support::FakeClock manual;
  // Public because the case lambdas reach it through a HoldTest&, which C++ refuses for a
  // protected member when the test is a class derived from it.
  FakeDesktop desk;
};

TEST_F(HoldTest, AReasonThatDoesNotPauseStopsAtOnceWithoutAHold) {
  for (const char* reason : {"escape", "took-over", "revoked"}) {
    SetUp();
    auto end = run(reason, 1h);
    ASSERT_TRUE(end);
    auto* stopped = std::get_if<Stopped>(&*end);
    ASSERT_NE(stopped, nullptr) << reason;
    EXPECT_EQ(stopped->reason, reason);
    // No typing was cut short, so the stop carries the plain cancel and not a typing error.
    EXPECT_EQ(stopped->ended, models::AppError::cancelled());
    EXPECT_EQ(manual.slept(), 0ns);
    EXPECT_TRUE(record->snapshot().driving) << "no pause line for a stop";
  }
}

TEST_F(HoldTest, WithTheSettingOffAMouseMoveStops) {
  pause->set_pause_on_input(false);
  auto end = run("mouse", 1h);
  ASSERT_TRUE(end);
  EXPECT_EQ(std::get<Stopped>(*end).reason, "mouse");
}

TEST_F(HoldTest, TheHoldEndsFortyFiveSecondsBeforeTheDeadlineAndLastsAtLeastOnePointSix) {
  // 40 s less the 45 s kept back leaves nothing to hold for, so the mouse move stops the task
  // although it could pause.
  auto late = run("mouse", 40s);
  ASSERT_TRUE(late);
  EXPECT_EQ(std::get<Stopped>(*late).reason, "mouse");

  SetUp();
  keep_first_hold();
  // 46.6 s less 45 s is 1.6 s, just the shortest hold allowed. The answer is then built from 1
  // whole second, which reads as 1 minute.
  auto short_hold = run("mouse", 46'600ms);
  ASSERT_TRUE(short_hold);
  ASSERT_TRUE(first_hold);
  EXPECT_EQ(first_hold->until - first_hold->since, 1600u);
  EXPECT_EQ(std::get<TimedOut>(*short_hold).answer,
            agents::drive_pause::timed_out(1, std::nullopt));
  EXPECT_GE(manual.slept(), 1600ms);
}

TEST_F(HoldTest, AFarDeadlineHoldsTenMinutesPausedThenTimesOut) {
  keep_first_hold();
  const uint64_t wall = manual.wall_ms();
  // Two hours less 45 s is far more than a hold may last, so the limit of 600000 ms decides.
  auto end = run("mouse", 2h, &desk);
  ASSERT_TRUE(end);
  ASSERT_TRUE(first_hold);
  EXPECT_EQ(*first_hold,
            (agents::drive_pause::Hold{turn(), "mouse", wall, wall + 600'000, Phase::Paused}));
  EXPECT_EQ(std::get<TimedOut>(*end).answer,
            "You had the mouse for 10 minutes, so I stopped using your computer. Tell me when "
            "you'd like me to continue.");
  EXPECT_FALSE(record->snapshot().driving);
  EXPECT_EQ(events().back(), kMovedPaused);
  EXPECT_FALSE(pause->held(id(), turn())) << "the hold leaves no entry";
}

TEST_F(HoldTest, AResumeAskedBeforeTheHoldIsTakenOnItsFirstPassAndStillHandsResume) {
  pause->ask_resume(id(), turn());
  desk.point = desktop::ScreenPoint{100, 100};
  std::optional<Phase> phase_after_first;
  // The first callback runs before the first pass has looked, so it just leaves a marker. The
  // second one reads the phase which that pass has set.
  manual.on_sleep([&, id = id(), turn = turn()](std::chrono::nanoseconds) {
    if (!phase_after_first) {
      phase_after_first = Phase::Paused;  // the first pass takes the resume after this wait
      return;
    }
    if (auto h = pause->hold_of(id, turn)) phase_after_first = h->phase;
    // Within 6 points of where it was: the hands count as still.
    std::lock_guard lock(desk.mu);
    // The move from 100,100 to 104,104 is about 5.7 points.
    desk.point = desktop::ScreenPoint{104, 104};
  });
  auto end = run("click", 1h, &desk);
  ASSERT_TRUE(end);
  auto* resumed = std::get_if<Resumed>(&*end);
  ASSERT_NE(resumed, nullptr);
  EXPECT_EQ(resumed->reason, "click");
  EXPECT_EQ(phase_after_first, Phase::Waiting);
  EXPECT_EQ(events().back(), agents::drive_pause::kResumingEvent);
  // A resume still waits until the hands have been still for a while. Ending in under a second
  // shows that the early request was taken at once.
  EXPECT_GE(manual.slept(), 800ms);
  EXPECT_LT(manual.slept(), 1000ms);
  EXPECT_EQ(record->cancellation()->yielded(), std::nullopt) << "the reason is cleared";
  // The whole time in the hold is credited as waited.
  EXPECT_EQ(record->cancellation()->waited(), manual.slept());
  // The guard still holds the entries until the turn has marked the task driving again.
  EXPECT_TRUE(pause->held(id(), turn()));
  // The closing guard travels inside Resumed, so whoever gets the result decides when the entries
  // go.
  resumed->closing.release();
  EXPECT_FALSE(pause->held(id(), turn()));
}

TEST_F(HoldTest, APointerThatKeepsMovingKeepsTheHoldWaitingUntilItTimesOut) {
  desk.point = desktop::ScreenPoint{0, 0};
  manual.on_sleep([&](std::chrono::nanoseconds passed) {
    // An exact match, so 30 ms must stay a moment at which a pass ends.
    if (passed == 30ms) pause->ask_resume(id(), turn());
    std::lock_guard lock(desk.mu);
    // Every 300 ms the pointer is 7 points farther.
    desk.point = desktop::ScreenPoint{7.0 * static_cast<double>(passed / 300ms), 0};
  });
  auto end = run("mouse", 1h, &desk);
  ASSERT_TRUE(end);
  EXPECT_TRUE(std::holds_alternative<TimedOut>(*end));
}

TEST_F(HoldTest, RecentInputKeepsTheHandsBusyEvenWithAStillPointer) {
  desk.point = desktop::ScreenPoint{5, 5};
  // The pointer stands still, but input 0.1 s ago means that somebody is still typing.
  desk.idle = 0.1s;
  manual.on_sleep([&](std::chrono::nanoseconds passed) {
    if (passed == 30ms) pause->ask_resume(id(), turn());
    if (passed == 3000ms) {
      std::lock_guard lock(desk.mu);
      desk.idle = 0.8s;
    }
  });
  auto end = run("keyboard", 1h, &desk);
  ASSERT_TRUE(end);
  EXPECT_TRUE(std::holds_alternative<Resumed>(*end));
  // The pointer had long been still by then, so the idle time of 0.8 s was the last thing missing.
  EXPECT_EQ(manual.slept(), 3000ms) << "resumed on the pass that saw the idle time";
}

TEST_F(HoldTest, EscapeAStopOrTheSettingTurnedOffDuringTheHoldStops) {
  struct Case {
    const char* name;
    // Escape and the stop bring a reason of their own. Turning the setting off brings none, so
    // that stop keeps the scroll that began the hold.
    std::function<void(HoldTest&)> act;
    std::string reason;
  } cases[] = {
      {"escape",
       [](HoldTest& t) {
         std::lock_guard lock(t.desk.mu);
         t.desk.escape = true;
       },
       "escape"},
      {"stop", [](HoldTest& t) { t.record->cancellation()->yield_control("took-over"); },
       "took-over"},
      {"setting", [](HoldTest& t) { t.pause->set_pause_on_input(false); }, "scroll"},
  };
  for (const auto& c : cases) {
    SetUp();
    desk.escape = false;
    // The clock and the desktop belong to the test object and are not renewed by the set-up, so
    // the slept time and the Escape key are put back by hand.
    manual.reset_slept();
    manual.on_sleep([&](std::chrono::nanoseconds passed) {
      if (passed == 300ms) c.act(*this);
    });
    auto end = run("scroll", 1h, &desk);
    ASSERT_TRUE(end) << c.name;
    auto* stopped = std::get_if<Stopped>(&*end);
    ASSERT_NE(stopped, nullptr) << c.name;
    EXPECT_EQ(stopped->reason, c.reason) << c.name;
    EXPECT_EQ(manual.slept(), 300ms) << c.name << ": seen on the pass after it";
  }
}

TEST_F(HoldTest, AStopCarriesTheInterruptedTypingsNote) {
  // The note stands in for a typing that the take-over cut short. The stop must report it as the
  // typing error, so that the count of typed characters is not lost.
  pause->note_typing(id(), turn(), "Typing stopped after 3 of 9 characters.");
  manual.on_sleep([&](std::chrono::nanoseconds) {
    std::lock_guard lock(desk.mu);
    desk.escape = true;
  });
  auto end = run("keyboard", 1h, &desk);
  ASSERT_TRUE(end);
  EXPECT_EQ(std::get<Stopped>(*end).ended, desktop::typing_stopped(3, 9));
}

TEST_F(HoldTest, ACancelDuringTheHoldIsTheCancelError) {
  manual.on_sleep([&](std::chrono::nanoseconds passed) {
    if (passed == 90ms) record->cancellation()->cancel();
  });
  auto end = run("mouse", 1h);
  // A cancel is an error of the hold and not one of its ends, and the entry is cleared on this way
  // out too.
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().status, 409);
  EXPECT_EQ(end.error().message, "Task cancelled.");
  EXPECT_FALSE(pause->held(id(), turn()));
}

TEST_F(HoldTest, AFailedPauseLineEndsTheHoldWithTheSaveError) {
  // The pause line is saved before the first sleep, so a failing writer ends the hold with no time
  // passed.
  history->replace_writer(testing_support::full_disk);
  auto end = run("mouse", 1h);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().status, 503);
  EXPECT_EQ(manual.slept(), 0ns);
}

TEST_F(HoldTest, BeforeACallAPausableReasonPausesItAndAnyOtherStops) {
  auto& cancellation = *record->cancellation();
  EXPECT_EQ(agents::drive_pause::before_call(*pause, cancellation), std::nullopt);
  cancellation.set_pause_on_input(true);
  cancellation.yield_control("mouse");
  auto paused = agents::drive_pause::before_call(*pause, cancellation);
  ASSERT_TRUE(paused);
  EXPECT_TRUE(std::holds_alternative<agents::drive_pause::CallPaused>(*paused));
  // The recorded mouse reason stays as it was. Only the setting changes, and the answer goes from
  // paused to stopped, so it is read anew at each call.
  pause->set_pause_on_input(false);
  auto stopped = agents::drive_pause::before_call(*pause, cancellation);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(std::get<agents::drive_pause::CallStopped>(*stopped).reason, "mouse");
  // Turned on again so that the stop below can come only from the Escape reason.
  pause->set_pause_on_input(true);
  cancellation.yield_control("escape");
  EXPECT_EQ(std::get<agents::drive_pause::CallStopped>(
                *agents::drive_pause::before_call(*pause, cancellation))
                .reason,
            "escape");
}

TEST(SlotWait, TheWaitCountsItsSlicesAndEndsOnTheCancel) {
  auto slot = models::PermitPool::make(1);
  // The only permit is taken first, so the wait below has to block.
  auto taken = slot->try_acquire();
  ASSERT_TRUE(taken);
  agents::Cancellation cancellation;
  auto waiting = std::async(std::launch::async, [&] {
    return agents::drive_pause::wait_for_slot(
        cancellation, [&](std::stop_token stop) { return slot->acquire(stop); });
  });
  // The waited time grows while the wait is still going on, in slices, and not just once at its
  // end.
  ASSERT_TRUE(testing_support::eventually([&] { return cancellation.waited() >= 200ms; }));
  taken->release();
  auto permit = waiting.get();
  ASSERT_TRUE(permit);
  EXPECT_TRUE(permit->held());

  // The permit won above is still held, so this second wait can end only through the cancel.
  agents::Cancellation cancelled;
  auto blocked = std::async(std::launch::async, [&] {
    return agents::drive_pause::wait_for_slot(
        cancelled, [&](std::stop_token stop) { return slot->acquire(stop); });
  });
  ASSERT_TRUE(testing_support::eventually([&] { return cancelled.waited() >= 100ms; }));
  cancelled.cancel();
  EXPECT_FALSE(blocked.get());
}

class TakeoverCheck : public RecordFixture {
 protected:
  models::Result<agents::takeover::Check> check() {
    return agents::takeover_check(pause, *record, desk, hands);
  }
  FakeDesktop desk;
  // Carries the last pointer position and the watch from one action of a turn to the next.
  agents::takeover::Hands hands;
};

TEST_F(TakeoverCheck, TheFirstActionStartsTheWatchWhoseReportsAreTakeOvers) {
  desk.point = desktop::ScreenPoint{500, 500};
  auto first = check();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<agents::takeover::Go>(*first));
  EXPECT_EQ(desk.watches, 1);
  // Both positions are set alike, so the jump from 500,500 is not taken for the user's hand.
  hands.last_pointer = desktop::ScreenPoint{10, 10};
  desk.point = desktop::ScreenPoint{10, 10};
  ASSERT_TRUE(check());
  EXPECT_EQ(desk.watches, 1) << "one watch per turn";
  (*desk.watch_callback)("click");
  EXPECT_EQ(record->cancellation()->yielded(), "click");
}

TEST_F(TakeoverCheck, ThePointerMayDriftSixPointsAndNoMore) {
  // 106.0 is exactly 6 points from 100 and passes; 106.1 is too far. A pause also needs a running
  // watch and the setting on; without either, the same drift stops the turn.
  struct Case {
    double x;
    bool watching;
    bool on;
    std::string expect;  // go, not-done, stop
  } cases[] = {
      {106.0, true, true, "go"},
      {106.1, true, true, "not-done"},
      {106.1, true, false, "stop"},
      {106.1, false, true, "stop"},
  };
  for (const auto& c : cases) {
    SetUp();
    pause->set_pause_on_input(c.on);
    // Cleared for each case, or the watch started for an earlier one would carry over.
    hands = {};
    if (c.watching) start_watch(pause, desk, record->cancellation(), hands);
    hands.last_pointer = desktop::ScreenPoint{100, 50};
    desk.point = desktop::ScreenPoint{c.x, 50};
    auto got = check();
    ASSERT_TRUE(got);
    if (c.expect == "go") {
      EXPECT_TRUE(std::holds_alternative<agents::takeover::Go>(*got)) << c.x;
    } else if (c.expect == "not-done") {
      EXPECT_EQ(std::get<agents::takeover::NotDone>(*got).output,
                agents::drive_pause::kPausedOutput);
      // No reason was recorded before the check; the drift itself is noted as a mouse take-over,
      // which the hold then works from.
      EXPECT_EQ(record->cancellation()->yielded(), "mouse");
    } else {
      EXPECT_EQ(std::get<agents::takeover::Stop>(*got).answer, agents::takeover::kTookBackAnswer);
      EXPECT_EQ(events().back(), "You moved the mouse, so I stopped.");
    }
  }
}

TEST_F(TakeoverCheck, ARecordedReasonPausesOrEndsTheTurnWithoutItsNote) {
  struct Case {
    const char* reason;
    bool on;
    bool paused;
  } cases[] = {{"mouse", true, true}, {"mouse", false, false}, {"escape", true, false}};
  for (const auto& c : cases) {
    SetUp();
    pause->set_pause_on_input(c.on);
    record->cancellation()->yield_control(c.reason);
    auto got = check();
    ASSERT_TRUE(got);
    // A reason that can pause gives NotDone, so the turn goes on to a hold. Any other gives
    // TookBack with the reason inside.
    if (c.paused) {
      EXPECT_TRUE(std::holds_alternative<agents::takeover::NotDone>(*got)) << c.reason;
    } else {
      const auto& back = std::get<agents::takeover::TookBack>(*got);
      EXPECT_EQ(back.reason, c.reason);
    }
  }
}

TEST_F(TakeoverCheck, ThePauseLineFollowsTheReason) {
  struct Case {
    const char* reason;
    const char* first_words;
  } cases[] = {{"keyboard", "You typed"},
               {"scroll", "You scrolled"},
               {"click", "You clicked"},
               {"mouse", "You moved the mouse"},
               {"took-over", "You moved the mouse"}};
  // The same record serves all the cases, so the lines pile up and back() is the one just written.
  for (const auto& c : cases) {
    ASSERT_TRUE(agents::note_pause(*record, c.reason));
    EXPECT_EQ(events().back(), std::string(c.first_words) +
                                   ", so I paused. Resume from the notch when you're ready, or "
                                   "press Esc to stop.");
    EXPECT_FALSE(record->snapshot().driving);
  }
}

}  // namespace
