// Starting watches, their loop on a fake clock, and the registry that the routes read.

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "ping_me/ping_me.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace ping_me;
using testing_support::eventually;
using testing_support::FakeClock;

class Watches : public testing::Test {
 protected:
  // Ends the watches a test left running, whose threads would otherwise stay in a pause on a clock
  // that nobody moves.
  ~Watches() override { service_.shutdown(); }

  // The area lies 100 points right of and below the corner of the fake TextEdit window, and it is
  // as large as the fake picture. Tests change single fields of this valid request.
  StartRequest area(std::string condition) {
    StartRequest r;
    r.rect = look::veil::Rect{200, 200, 40, 20};
    r.condition = std::move(condition);
    return r;
  }
  // Returns a copy, so a test must call it again after each round to see new values. An unknown id
  // fails the test but still returns an empty record, so the caller goes on.
  Watch record(const std::string& id) {
    for (const Watch& w : service_.registry().list(clock_->wall_ms()))
      if (w.id == id) return w;
    ADD_FAILURE() << "no watch " << id;
    return {};
  }
  // One pause of the watch passes; waits until its round was reported.
  void round(const std::string& id) {
    // Read before the clock moves; read afterwards, the count could already include the new round
    // and the wait below would never see it grow.
    const uint32_t before = record(id).samples;
    // Moved only once the watch waits, so that exactly one pause ends.
    clock_->wait_begun(++waits_);
    // Ten seconds is the interval a watch gets when the request names none, so one step ends one
    // pause.
    clock_->advance(std::chrono::seconds(10));
    // The watch reports from its own thread, so the result is polled. One more sample or a status
    // that is no longer active both show that the round is over.
    ASSERT_TRUE(eventually([&] {
      const Watch w = record(id);
      return w.samples > before || !active(w.status);
    }));
  }
  void set_picture(look::Picture p) {
    // The watch's thread may be capturing at this moment.
    std::lock_guard l(eyes_->mu);
    eyes_->picture = std::move(p);
  }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(FakeClock::Sleeps::block);
  std::shared_ptr<ping_me_fakes::Eyes> eyes_ = std::make_shared<ping_me_fakes::Eyes>();
  std::shared_ptr<ping_me_fakes::Judge> judge_ = std::make_shared<ping_me_fakes::Judge>();
  PingMe service_{eyes_, clock_};
  // Counts the pauses over the whole test, not for each watch, so round() fits tests in which a
  // single watch is running.
  size_t waits_ = 0;
};

TEST_F(Watches, StartRefusesInItsOrder) {
  struct Case {
    std::string name;
    std::function<void(StartRequest&, ping_me_fakes::Eyes&)> change;
    int status;
    std::string message;
  };
  // Each case spoils one thing in a request that would otherwise start. The Never Show entry is
  // written in lower case with spaces around it and still matches TextEdit, so neither case nor
  // outer spaces matter there.
  const std::vector<Case> cases = {
      {"long condition", [](auto& r, auto&) { r.condition = std::string(401, 'a'); }, 400,
       std::string(kConditionTooLong)},
      {"never show", [](auto& r, auto&) { r.neverShow.assign(101, "x"); }, 400,
       std::string(kNeverShowTooLong)},
      {"no permission", [](auto&, auto& e) { e.access = false; }, 403,
       std::string(kNoScreenRecording)},
      {"window without rect",
       [](auto& r, auto&) {
         // A window named by its id needs a rectangle; the point given here does not replace it.
         r.window = 11;
         r.rect.reset();
         r.point = Point{300, 300};
       },
       400, std::string(kChooseArea)},
      {"own window", [](auto& r, auto&) { r.window = 12; }, 400, std::string(kWindowGone)},
      {"zero width", [](auto& r, auto&) { r.rect->width = 0; }, 400, std::string(kBadArea)},
      {"far away", [](auto& r, auto&) { r.rect->x = 1'000'000; }, 400, std::string(kBadArea)},
      {"outside windows",
       [](auto& r, auto&) {
         // Beyond both fake windows, the larger of which ends at 1440 by 900.
         r.rect = look::veil::Rect{2000, 2000, 40, 20};
       },
       400, std::string(kDragInside)},
      {"never show app", [](auto& r, auto&) { r.neverShow = {"  textedit "}; }, 403,
       "TextEdit is on your Never Show list, so Tarvik won't watch it."},
      {"too small",
       [](auto& r, auto&) {
         // The window ends at x = 900, so of the 10 points from 894 only 6 are left after
         // clipping, which is too narrow although the width asked for was not refused as such.
         r.rect = look::veil::Rect{894, 200, 10, 20};
       },
       400, std::string(kTooSmall)},
      {"no picture", [](auto&, auto& e) { e.picture.reset(); }, 503, std::string(kCouldNotSee)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New eyes and a new service for each case keep one case's change or record out of the next.
    auto eyes = std::make_shared<ping_me_fakes::Eyes>();
    PingMe service(eyes, clock_);
    StartRequest r = area("changes");
    c.change(r, *eyes);
    auto got = service.start(r, judge_);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, c.status);
    EXPECT_EQ(got.error().message, c.message);
    // A refused start leaves no record behind.
    EXPECT_TRUE(service.registry().list(clock_->wall_ms()).empty());
  }
}

TEST_F(Watches, ARecordAsStartedAndTheLimitOfThree) {
  auto w = service_.start(area(""), judge_);
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(w->id.size(), 38u);
  EXPECT_EQ(w->status, Status::watching);
  EXPECT_EQ(w->how, How::looking);
  EXPECT_EQ(w->app, "TextEdit");
  EXPECT_EQ(w->everySeconds, 10u);
  // Without a duration in the request the watch runs for the longest time allowed: 120 minutes, or
  // 7'200'000 ms.
  EXPECT_EQ(w->endsAt, w->startedAt + 7'200'000);
  EXPECT_TRUE(w->before);
  const auto json = w->to_json();
  EXPECT_FALSE(json.contains("reason"));
  EXPECT_FALSE(json.contains("endedAt"));
  // The start takes the first look itself, so the check time is already set.
  EXPECT_EQ(json["checkedAt"], json["startedAt"]);
  // The offset is measured from the window's corner: 200 - 100 = 100.
  EXPECT_EQ(json["offset"]["x"], 100.0);

  // A condition that needs the model still starts with model checks off; the note tells the person
  // about it.
  StartRequest off = area("has the quarterly summary been sent to everyone yet");
  off.modelChecks = false;
  auto noted = service_.start(off, judge_);
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->note, kChecksOff);
  ASSERT_TRUE(service_.start(area("changes"), judge_));
  auto fourth = service_.start(area("changes"), judge_);
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().message, kThreeWatches);

  // No id means all active watches, and the result is how many were stopped.
  EXPECT_EQ(service_.registry().stop(std::nullopt, clock_->wall_ms()), 3u);
  const Watch stopped = record(w->id);
  EXPECT_EQ(stopped.status, Status::ended);
  EXPECT_EQ(stopped.reason, Reason::stopped);
  // Retried because the place of a stopped watch need not be free at once. The first start that
  // succeeds ends the polling, so only one new watch is made.
  EXPECT_TRUE(eventually([&] {
    ping_me::StartRequest r = area("changes");
    auto again = service_.start(r, judge_);
    return again.has_value();
  }));
}

TEST_F(Watches, FiresOnTheSecondRoundThatHolds) {
  auto w = service_.start(area("changes"), judge_);
  ASSERT_TRUE(w);
  // The picture is still the one from the start, so this round does not hold.
  round(w->id);
  EXPECT_EQ(record(w->id).status, Status::watching);
  set_picture(ping_me_fakes::halves(40, 20, 0, 255));
  round(w->id);
  EXPECT_EQ(record(w->id).status, Status::watching) << "one round that holds does not fire";
  round(w->id);
  const Watch fired = record(w->id);
  EXPECT_EQ(fired.status, Status::fired);
  // One sample from the start and one from each of the three rounds.
  EXPECT_EQ(fired.samples, 4u);
  EXPECT_TRUE(fired.after);
  EXPECT_TRUE(fired.firedAt);
  EXPECT_TRUE(eventually([&] { return service_.start(area("x y"), judge_).has_value(); }));
  // Whether the area changed is decided by comparing pictures, without asking the model.
  EXPECT_EQ(judge_->calls(), 0u);
}

TEST_F(Watches, AModelThatSaysMetOnTheFirstPictureEndsAsAlready) {
  // The wording matches no simpler kind of condition, so it is left to the model. The fake judge
  // says met by default, and because the very first picture satisfies it, the watch ends as
  // already and not as fired.
  auto w = service_.start(area("the queue looks healthy and nobody is waiting anymore"), judge_);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->condition.kind, condition::Kind::asks);
  round(w->id);
  const Watch done = record(w->id);
  EXPECT_EQ(done.status, Status::already);
  EXPECT_EQ(done.checks, 1u);
  EXPECT_EQ(done.seen, "done");
  ASSERT_EQ(judge_->asked.size(), 1u);
  EXPECT_EQ(judge_->asked[0], "the queue looks healthy and nobody is waiting anymore");
}

TEST_F(Watches, PausedHiddenAndClosedWindows) {
  auto w = service_.start(area("changes"), judge_);
  ASSERT_TRUE(w);
  {
    // Both fields change under one lock, so the watch cannot see the closed window without the
    // sharing.
    std::lock_guard l(eyes_->mu);
    eyes_->shared = true;
    eyes_->presence.state = native::Presence::State::gone;
  }
  round(w->id);
  EXPECT_EQ(record(w->id).status, Status::paused) << "sharing wins over a closed window";
  {
    std::lock_guard l(eyes_->mu);
    eyes_->shared = false;
    eyes_->presence.state = native::Presence::State::hidden;
  }
  // Paused and hidden are passing states: the watch goes on and takes up the new one at its next
  // round. Only the closed window ends it.
  round(w->id);
  EXPECT_EQ(record(w->id).status, Status::hidden);
  {
    std::lock_guard l(eyes_->mu);
    eyes_->presence.state = native::Presence::State::gone;
  }
  round(w->id);
  const Watch closed = record(w->id);
  EXPECT_EQ(closed.status, Status::ended);
  EXPECT_EQ(closed.reason, Reason::window_closed);
}

TEST_F(Watches, NoPictureForSixRoundsIsLost) {
  auto w = service_.start(area("changes"), judge_);
  ASSERT_TRUE(w);
  {
    // The picture is taken away after the start, since a start without one is refused.
    std::lock_guard l(eyes_->mu);
    eyes_->picture.reset();
  }
  for (int i = 0; i < 6; ++i) {
    // Checked before each round, so this also shows that five rounds without a picture do not end
    // the watch; the sixth does.
    EXPECT_EQ(record(w->id).status, Status::watching) << i;
    round(w->id);
  }
  EXPECT_EQ(record(w->id).reason, Reason::lost);
}

TEST_F(Watches, AnElementThatCannotBeReadIsLookedAtFromTheThirdRound) {
  {
    std::lock_guard l(eyes_->mu);
    // An element with words but no number is still read and not looked at; its text becomes what
    // was seen.
    eyes_->element =
        native::Element{std::nullopt,   std::nullopt, std::nullopt,
                        "AXStaticText", "Uploading",  look::veil::Rect{200, 200, 40, 20}};
  }
  auto w = service_.start(area("says done"), judge_);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->how, How::reading);
  EXPECT_EQ(w->seen, "Uploading");
  {
    std::lock_guard l(eyes_->mu);
    eyes_->element.reset();
  }
  // Two unreadable rounds are put up with in case the element comes back; the third switches to
  // pictures and leaves the watch running.
  round(w->id);
  round(w->id);
  EXPECT_EQ(record(w->id).how, How::reading);
  round(w->id);
  const Watch looking = record(w->id);
  EXPECT_EQ(looking.how, How::looking);
  EXPECT_EQ(looking.note, kSwitchedToLooking);
  EXPECT_EQ(looking.status, Status::watching);
}

TEST_F(Watches, AStopEndsTheWaitingThread) {
  auto w = service_.start(area("changes"), judge_);
  ASSERT_TRUE(w);
  // Makes sure the thread is inside its pause. The clock is not moved afterwards, so only the stop
  // can wake it.
  clock_->wait_begun(1);
  EXPECT_EQ(service_.registry().stop(w->id, clock_->wall_ms()), 1u);
  // The second stop finds nothing active and so counts 0.
  EXPECT_EQ(service_.registry().stop(w->id, clock_->wall_ms()), 0u);
  EXPECT_TRUE(service_.registry().forget(w->id));
  EXPECT_TRUE(eventually([&] { return service_.threads() == 0; }));
}

TEST(Registry, HousekeepingKeepsTenFinishedForFifteenMinutes) {
  Registry r;
  auto add = [&](std::string id, Status s, uint64_t ended) {
    Watch w;
    w.id = std::move(id);
    w.status = s;
    if (!active(s)) w.endedAt = ended;
    // The end time also serves as the current time of the add.
    return r.add(w, ended);
  };
  // The limit of ten applies to finished watches only. Of twelve with the same end time the two
  // added first, f0 and f1, are dropped, so the list starts with f2 and holds ten finished and two
  // active.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(add("f" + std::to_string(i), Status::fired, 1000));
  ASSERT_TRUE(add("a1", Status::watching, 1000));
  ASSERT_TRUE(add("a2", Status::watching, 1000));
  // One millisecond short of fifteen minutes after the end, the finished ones are still listed; at
  // 900'000 ms they are gone and the two active ones stay.
  auto listed = r.list(1000 + 899'999);
  ASSERT_EQ(listed.size(), 12u);
  EXPECT_EQ(listed[0].id, "f2");
  EXPECT_EQ(r.list(1000 + 900'000).size(), 2u);

  Progress p;
  p.outcome = Progress::Outcome::fired;
  EXPECT_EQ(r.stop("a1", 5), 1u);
  // A watch's thread can still deliver a result after the person stopped it, and that must not
  // turn an ended watch into a fired one.
  r.update("a1", p);
  EXPECT_EQ(r.list(6)[0].status, Status::ended) << "a report after the stop changes nothing";
  r.set_status("a1", Status::paused, 7);
  EXPECT_EQ(r.list(7)[0].status, Status::ended);
  // This one is still watching, so it cannot be forgotten.
  EXPECT_FALSE(r.forget("a2"));
  EXPECT_TRUE(r.forget("a1"));
}

}  // namespace
