// The error-dialog watcher: its queue and decisions, and its thread on a simulated Mac, driven by
// a clock of the test's own.

#include <gtest/gtest.h>

#include <atomic>

#include "error_whisper/journal/store.hpp"
#include "error_whisper/native/observer.hpp"
#include "error_whisper/watch/watch.hpp"
#include "scenes.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/sim_scenes.hpp"

namespace {

namespace watch = error_whisper::watch;
namespace dialog = error_whisper::dialog;
using namespace std::chrono_literals;
using namespace whisper_scenes;
using testing_support::eventually;
using testing_support::FakeClock;
using Queued = std::pair<watch::Event, std::string>;

// Sets only what the queue test varies; the id is left alone, as the queue numbers the events it
// accepts.
watch::Event event_at(uint64_t at, int32_t pid = kPid) {
  watch::Event e;
  e.at = at;
  e.pid = pid;
  return e;
}

TEST(Queue, RepeatsWithinTwoMinutesAndKeepsEight) {
  watch::Queue q;
  EXPECT_TRUE(q.offer(event_at(1'000), "sig"));
  EXPECT_FALSE(q.offer(event_at(120'999), "sig"));
  // Exactly 120,000 ms after the first offer, so the window is over; the offer before came 1 ms
  // too early. That refused offer did not restart the window, or this one, 1 ms later, would be
  // refused as well.
  EXPECT_TRUE(q.offer(event_at(121'000), "sig"));
  // The same signature at the same time, but from another process, is no repeat.
  EXPECT_TRUE(q.offer(event_at(121'000, kOtherPid), "sig"));
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(q.offer(event_at(200'000), "s" + std::to_string(i)));
  // Three offers accepted above and six in the loop make nine. The count keeps growing although
  // only eight events are held, so the oldest, id 1, is gone and the list starts at id 2.
  EXPECT_EQ(q.count(), 9u);
  auto all = q.after(0);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.front().id, 2u);
  EXPECT_TRUE(q.after(9).empty());
}

dialog::Dialog error_dialog(std::string app) {
  dialog::Dialog d;
  d.pid = kPid;
  d.app = std::move(app);
  d.title = "Saving failed";
  d.lines = {{std::nullopt, "The document could not be saved."}};
  // A frame with no extent in one direction, which decide must leave out of the event.
  d.frame = dialog::Rect{0, 0, 0, 10};
  return d;
}

TEST(Decide, SnoozesKnownAndFixedErrors) {
  error_whisper::journal::Book book;
  constexpr uint64_t kNow = 5'000'000;
  // The snooze holds at kNow and is over at kNow + 1, so its end is not part of it. The name
  // matches whatever its case and outer spaces, but only as a whole: "Mailer" is not snoozed.
  book.snooze("Mail", kNow + 1, kNow - 1);
  EXPECT_EQ(std::get<watch::Outcome>(watch::decide(error_dialog(" mail "), book, kNow)),
            watch::Outcome::snoozed);
  EXPECT_TRUE(std::holds_alternative<Queued>(watch::decide(error_dialog("Mail"), book, kNow + 1)));
  auto fresh = std::get<Queued>(watch::decide(error_dialog("Mailer"), book, kNow));
  EXPECT_FALSE(fresh.first.known);
  EXPECT_FALSE(fresh.first.frame);
  // Records the very signature that decide returned, so the next decision on the same dialog finds
  // it. The book was empty, which makes this entry number 0.
  book.sighting(fresh.second, "Mailer", "", "", kNow);
  book.entries[0].fix = "restarted";
  auto known = std::get<Queued>(watch::decide(error_dialog("Mailer"), book, kNow));
  EXPECT_TRUE(known.first.known && known.first.fixed);
  dialog::Dialog question = error_dialog("Mail");
  question.lines = {{std::nullopt, "Do you want to save it?"}};
  question.title = "Save";
  // Mail is still snoozed at kNow, yet the answer is not_error: whether a dialog is an error is
  // settled before the snooze counts.
  EXPECT_EQ(std::get<watch::Outcome>(watch::decide(question, book, kNow)),
            watch::Outcome::not_error);
}

class Watching : public testing_support::SimulatedMacTest {
 protected:
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<error_whisper::JournalCell> journal_ =
      std::make_shared<error_whisper::JournalCell>();
  std::unique_ptr<watch::Watcher> watcher_ = std::make_unique<watch::Watcher>(journal_, clock_);

  ~Watching() override {
    // Members are destroyed only after this body has run, so without the reset the watcher would
    // outlive the simulated Mac it reads.
    watcher_.reset();
    uninstall();
  }
};

TEST_F(Watching, WithoutTrustItReportsAndStartsNothing) {
  use(desk({app(kPid, "Finder", {disk_error()})}, false));
  auto reply = watcher_->poll(0);
  EXPECT_FALSE(reply.watching);
  EXPECT_EQ(reply.reason, "accessibility");
  // The alert is on screen, but without the permission it is neither read nor queued.
  EXPECT_EQ(reply.latest, 0u);
  EXPECT_FALSE(reply.front || reply.inspected);
  EXPECT_FALSE(watcher_->running());
}

TEST_F(Watching, NoticesADialogThatAppearsAndEndsEightSecondsAfterThePoll) {
  auto& mac = use(quiet_scene());
  std::atomic<bool> shown = false;
  clock_->on_sleep([&](FakeClock::duration slept) {
    // The exchange loads the scene once only, at the first sleep that brings the total to two
    // seconds.
    if (slept >= 2s && !shown.exchange(true)) mac.load(error_scene());
  });
  auto first = watcher_->poll(0);
  EXPECT_TRUE(first.watching);
  ASSERT_TRUE(eventually([&] { return !watcher_->running(); }));
  // The fake clock moves only by the watcher's sleeps, so their total shows when it gave up: eight
  // seconds after the single poll, plus at most a short last step.
  EXPECT_GE(clock_->slept(), 8s);
  EXPECT_LT(clock_->slept(), 8s + 500ms);

  // Drops the hook, which refers to this test's locals, before the next poll starts the thread
  // again.
  clock_->on_sleep({});
  auto reply = watcher_->poll(0);
  ASSERT_EQ(reply.latest, 1u);
  ASSERT_EQ(reply.events.size(), 1u);
  const watch::Event& e = reply.events[0];
  EXPECT_EQ(e.pid, kPid);
  EXPECT_EQ(e.app, "Finder");
  EXPECT_EQ(e.kind, dialog::Kind::alert);
  EXPECT_FALSE(e.known);
  EXPECT_GE(e.at, FakeClock::kWallStart + 2'000);
  ASSERT_TRUE(reply.inspected);
  EXPECT_EQ(reply.inspected->pid, kPid);
  // Once a dialog was found nothing reads the app again until it announces a change.
  EXPECT_EQ(reply.inspected->outcome, watch::Outcome::queued);
  // The second poll started a new run. It must end before trust is withdrawn, or running() below
  // could be true because of it.
  ASSERT_TRUE(eventually([&] { return !watcher_->running(); }));

  // Without trust nothing starts, and what was queued and inspected is still reported.
  mac.load(desk({app(kPid, "Finder", {disk_error()})}, false));
  auto untrusted = watcher_->poll(0);
  EXPECT_FALSE(untrusted.watching);
  EXPECT_EQ(untrusted.reason, "accessibility");
  EXPECT_EQ(untrusted.events.size(), 1u);
  EXPECT_TRUE(untrusted.inspected);
  EXPECT_FALSE(untrusted.front);
  EXPECT_FALSE(watcher_->running());
}

TEST_F(Watching, PollsKeepItAliveAndStopEndsIt) {
  use(quiet_scene());
  clock_->on_sleep([&](FakeClock::duration slept) {
    // Each poll made during a sleep renews the eight seconds. The last one comes shortly before 20
    // s, so the end falls near 28 s; 27 s leaves room for the last step.
    if (slept < 20s) (void)watcher_->poll(0);
  });
  EXPECT_TRUE(watcher_->poll(0).watching);
  ASSERT_TRUE(eventually([&] { return !watcher_->running(); }));
  EXPECT_GE(clock_->slept(), 27s);

  auto blocking = std::make_shared<FakeClock>(FakeClock::Sleeps::block);
  watcher_ = std::make_unique<watch::Watcher>(journal_, blocking);
  auto reply = watcher_->poll(0);
  EXPECT_TRUE(reply.watching);
  // Once the thread is in its first sleep it has set up its observer, and it stays there because
  // this clock holds sleeps until advanced.
  blocking->wait_sleep(1);
  auto front = watcher_->poll(0).front;
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, kPid);
  EXPECT_TRUE(front->observed);
  // Nobody advances the clock any more, so stop itself must end the sleep.
  watcher_->stop();
  ASSERT_TRUE(eventually([&] { return !watcher_->running(); }));
}

TEST_F(Watching, ASwitchIsReadThreeTimesWhileNoDialogShows) {
  use(quiet_scene());
  auto blocking = std::make_shared<FakeClock>(FakeClock::Sleeps::block);
  watcher_ = std::make_unique<watch::Watcher>(journal_, blocking);
  const auto start = blocking->now();
  ASSERT_TRUE(watcher_->poll(0).watching);
  std::vector<uint64_t> checks;
  for (size_t n = 1; blocking->now() - start < 3s; ++n) {
    // Waiting for the n-th sleep means the work before it is finished, so the poll sees a settled
    // result. The clock then moves exactly to that sleep's end, which makes the times below exact.
    auto due = blocking->wait_sleep(n);
    if (auto seen = watcher_->poll(0).inspected;
        seen && (checks.empty() || checks.back() != seen->at)) {
      EXPECT_EQ(seen->outcome, watch::Outcome::no_dialog);
      checks.push_back(seen->at);
    }
    blocking->advance(due - blocking->now());
  }
  const uint64_t wall = FakeClock::kWallStart;
  // Reads come 160, 600 and 1,500 ms after the start. The loop runs on to three seconds, so a
  // fourth read within that time would show up here.
  EXPECT_EQ(checks, (std::vector<uint64_t>{wall + 160, wall + 600, wall + 1'500}));
}

TEST(Observer, WaitsWithinItsBoundsWithoutAnApp) {
  FakeClock clock;
  error_whisper::native::Observer observer(clock);
  EXPECT_FALSE(observer.wait(0));
  // A wait of 0 is raised to 10 ms, so a caller's loop cannot spin. The wait of 5 is cut to one
  // second, and since slept() adds up, the total is then 1,010 ms.
  EXPECT_EQ(clock.slept(), 10ms);
  EXPECT_FALSE(observer.wait(5));
  EXPECT_EQ(clock.slept(), 1010ms);
}

}  // namespace
