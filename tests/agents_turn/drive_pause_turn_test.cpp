// A turn whose task the user takes over: the calls of the step are paused, the next step holds,
// and the turn goes on once the user resumes, or ends when they stop or pausing is off.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "agents/drive_pause/drive_pause.hpp"
#include "agents/turn/turn.hpp"
#include "agents/turn/turn_input.hpp"
#include "support/turn_fixture.hpp"

namespace {

using namespace testing_support;
using agents::Answer;
using models::json::Value;

// Runs whole turns against a scripted model service and plays the user by yielding control on the
// record's cancellation.
class DrivePauseTurn : public TurnFixture {
 protected:
  // Checked after every test that made a task, and before the base teardown, because it still
  // needs the record and the registry.
  void TearDown() override {
    if (record) {
      EXPECT_FALSE(pause().held(id(), turn())) << "the hold leaves no entry";
    }
    TurnFixture::TearDown();
  }
  // The registry's own drive pause, the one its turns hold in.
  agents::drive_pause::DrivePause& pause() { return *agents->drive_pause(); }
  std::string id() const { return record->snapshot().id; }
  std::string turn() const { return record->snapshot().turn_id; }
  // The turn runs on its own thread, since a held turn blocks until the test resumes or stops it.
  // The checks are copied, but anything they capture by reference must live until the future is
  // done.
  std::future<models::Result<agents::TurnEnd>> start(const agents::TurnChecks& checks = {}) {
    return std::async(std::launch::async, [this, checks] {
      return agents::run_turn(agents->run_services(), record, request(), checks);
    });
  }
};

TEST_F(DrivePauseTurn, CallsAfterAMouseMoveArePausedAndTheTurnGoesOnOnceResumed) {
  make_task();
  fake.script("/v1/responses",
              {calls_reply({call_item("web_read", "c1", R"({"url":"http://10.1.2.3/"})"),
                            call_item("browser", "c2", "{}")}),
               text_reply("done")});
  agents::TurnChecks checks;
  bool moved = false;
  // The user moves the mouse while the first reply streams in.
  checks.check_stop = [&](const Value& reply) {
    // Only the first reply triggers the pause; without this guard the second reply, "done", would
    // yield control again.
    if (!moved) {
      moved = true;
      record->cancellation()->yield_control("mouse");
    }
    return agents::long_job::check_stop(reply);
  };
  auto turn_end = start(checks);
  // The resume below must come after the turn is really holding, so the test first waits for the
  // saved pause message.
  wait_for_saved(
      "You moved the mouse, so I paused. Resume from the notch when you're ready, or press Esc "
      "to stop.");
  EXPECT_TRUE(pause().held(id(), turn()));
  pause().ask_resume(id(), turn());

  auto end = turn_end.get();
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(std::get<Answer>(*end).text, "done");
  ASSERT_EQ(fake.request_count(), 2u);
  // The second request ends with three added items: the outputs of c1 and c2, both replaced by the
  // paused text, then the developer note naming the mouse.
  Value input = bodies().at(1)["input"];
  const std::string paused =
      models::json::dump(Value(std::string(agents::drive_pause::kPausedOutput)));
  ASSERT_GE(input.size(), 3u);
  EXPECT_EQ(input[input.size() - 3]["call_id"], "c1");
  EXPECT_EQ(input[input.size() - 3]["output"], paused);
  EXPECT_EQ(input[input.size() - 2]["call_id"], "c2");
  EXPECT_EQ(input[input.size() - 2]["output"], paused);
  EXPECT_EQ(input.back()["role"], "developer");
  EXPECT_EQ(input.back()["content"], agents::drive_pause::resume_note("mouse"));
  const auto events = event_texts();
  auto at = [&](std::string_view text) { return std::find(events.begin(), events.end(), text); };
  // A missing event is found at the end, so this order check alone would pass without the second
  // event; the next line rules that out.
  EXPECT_LT(at(agents::drive_pause::kResumingEvent), at(agents::kBackToItEvent));
  EXPECT_NE(at(agents::kBackToItEvent), events.end());
  EXPECT_TRUE(record->snapshot().driving);
  EXPECT_EQ(record->cancellation()->yielded(), std::nullopt);
}

// Control is yielded before the turn starts, so it holds ahead of its first model request and the
// request count stays 0. The second yield, "took-over", ends the hold instead of resuming it.
TEST_F(DrivePauseTurn, AStopDuringTheHoldEndsTheTurnWithTheTookBackAnswer) {
  make_task();
  record->cancellation()->yield_control("keyboard");
  auto turn_end = start();
  wait_for_saved("You typed, so I paused.");
  record->cancellation()->yield_control("took-over");
  auto end = turn_end.get();
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(std::get<Answer>(*end).text,
            "You took back control, so I stopped using your computer. Tell me when you'd like me "
            "to continue.");
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(DrivePauseTurn, WithPausingOffAMouseMoveEndsTheTurnAtOnce) {
  pause().set_pause_on_input(false);
  make_task();
  record->cancellation()->yield_control("mouse");
  // With pausing off there is no hold to wait in, so the turn can run on the test's own thread.
  auto end = agents::run_turn(agents->run_services(), record, request());
  ASSERT_TRUE(end) << end.error().message;
  EXPECT_EQ(std::get<Answer>(*end).text,
            agents::took_back_control("mouse", models::AppError::cancelled()));
  EXPECT_NE(std::get<Answer>(*end).text.find(" (you moved the mouse)"), std::string::npos);
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_TRUE(record->snapshot().events.back().message.find("paused") == std::string::npos);
}

TEST_F(DrivePauseTurn, OnlyATurnThatMayDriveWaitsForTheControlSlot) {
  for (bool control : {false, true}) {
    // Each pass starts from a new task, so the events counted below belong to one turn only.
    record.reset();
    make_task();
    fake.script("/v1/responses", text_reply("done"));
    auto r = request();
    // Both permissions are set on the request, and the slot event is expected once with them and
    // not at all without.
    r.allow_control = r.allow_screen = control;
    auto end = agents::run_turn(agents->run_services(), record, r);
    ASSERT_TRUE(end) << end.error().message;
    const auto events = event_texts();
    EXPECT_EQ(std::count(events.begin(), events.end(), agents::drive_pause::kSlotEvent),
              control ? 1 : 0);
    // Taking the slot succeeds only if the finished turn no longer holds it.
    EXPECT_TRUE(agents->try_take_control()) << "the slot is given back";
  }
}

}  // namespace
