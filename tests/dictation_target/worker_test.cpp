// The target worker's own rules, over an adapter that does what each test says: tickets are used
// once and expire, the map is bounded, the queue refuses at once when full, the watch lives a
// minute, and the adapter's refusals decide whether a paste follows.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "dictation/target/messages.hpp"
#include "dictation/target/targets.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace dictation::target;
using models::AppError;
using std::chrono::seconds;
using testing_support::FakeClock;
namespace tp = dictation::target::platform;

// What the scripted adapter answers, and what it was asked.
struct Script {
  std::optional<AppError> capture_error;
  std::optional<std::string> value = "Dear Ann,";  // none: a paste-tier field
  std::optional<std::string> selection;
  DirectOutcome insert = DirectOutcome::written();
  models::Result<bool> paste = true;
  std::optional<std::string> reread;
  std::atomic<int> captures = 0, inserts = 0, pastes = 0;
  // When set, a capture waits on it (after counting down `entered`).
  std::latch* entered = nullptr;
  std::latch* release = nullptr;
  // The same for a paste.
  std::latch* paste_entered = nullptr;
  std::latch* paste_release = nullptr;
};

class ScriptedAdapter final : public Adapter {
 public:
  explicit ScriptedAdapter(std::shared_ptr<Script> s) : s_(std::move(s)) {}

  models::Result<tp::Snapshot> capture(Purpose) override {
    ++s_->captures;
    if (s_->entered) {
      s_->entered->count_down();
      s_->release->wait();
    }
    if (s_->capture_error) return std::unexpected(*s_->capture_error);
    tp::Snapshot snap;
    snap.value = s_->value;
    snap.range = {9, 0};
    snap.context.app = "com.apple.TextEdit";
    snap.context.category = dictation::apps::Category::documents;
    snap.context.selection = s_->selection;
    snap.context.paste = !s_->value;
    return snap;
  }
  DirectOutcome insert(const tp::Snapshot&, std::string_view) override {
    ++s_->inserts;
    return s_->insert;
  }
  models::Result<bool> paste(const tp::Snapshot&, std::string_view) override {
    ++s_->pastes;
    if (s_->paste_entered) {
      s_->paste_entered->count_down();
      s_->paste_release->wait();
    }
    return s_->paste;
  }
  std::optional<std::string> reread(const Watch&) override { return s_->reread; }

 private:
  std::shared_ptr<Script> s_;
};

class Worker : public ::testing::Test {
 protected:
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  NativeTargets targets{
      [s = script](std::shared_ptr<Clock>, std::stop_token) -> std::unique_ptr<Adapter> {
        return std::make_unique<ScriptedAdapter>(s);
      },
      clock};

  std::string capture() {
    auto ticket = targets.capture(Purpose::dictate);
    EXPECT_TRUE(ticket.has_value());
    return ticket ? ticket->target_id : std::string();
  }
  models::Result<Placed> insert(const std::string& id, std::string text = "hello there",
                                bool copy_only = false) {
    return targets.insert(InsertRequest{id, std::move(text), {}, {}}, copy_only);
  }
};

AppError conflict(std::string_view message) {
  return AppError::conflict(message);
}

TEST_F(Worker, ATicketNamesTheCapturedFieldAndServesOneInsert) {
  auto ticket = targets.capture(Purpose::dictate);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->target_id.size(), 36u);
  EXPECT_EQ(ticket->expires_in_ms, 1'500'000u);
  EXPECT_EQ(ticket->tier, Tier::direct);
  EXPECT_EQ(ticket->app, "com.apple.TextEdit");
  EXPECT_FALSE(ticket->has_selection);
  EXPECT_NE(targets.capture(Purpose::dictate)->target_id, ticket->target_id);

  EXPECT_EQ(insert(ticket->target_id), (Placed{false, true}));
  EXPECT_EQ(insert(ticket->target_id).error(), conflict(kMissingTicket));
  EXPECT_EQ(insert("never-issued").error(), conflict(kMissingTicket));
  EXPECT_EQ(script->inserts, 1);
}

TEST_F(Worker, AFailedOrRefusedInsertStillUsesTheTicket) {
  script->insert = DirectOutcome::stop(AppError::unavailable(kUnverified));
  std::string id = capture();
  EXPECT_EQ(insert(id).error(), AppError::unavailable(kUnverified));
  EXPECT_EQ(insert(id).error(), conflict(kMissingTicket));

  std::string second = capture();
  EXPECT_EQ(insert(second, "   ").error().status, 400);  // the text check
  EXPECT_EQ(insert(second).error(), conflict(kMissingTicket));
  EXPECT_EQ(script->pastes, 0);
}

TEST_F(Worker, TicketsExpireAfter1500SecondsAndArePrunedByTheNextRequest) {
  std::string fresh = capture();
  std::string late = capture();
  std::string pruned = capture();
  clock->advance(seconds(1499));
  EXPECT_TRUE(insert(fresh));
  clock->advance(seconds(1));
  // Inserts do not prune: a ticket that turned 1,500 seconds old is told apart as expired.
  EXPECT_EQ(insert(late).error(), conflict(kExpiredTicket));
  EXPECT_FALSE(targets.context(pruned));  // a context request prunes
  EXPECT_EQ(insert(pruned).error(), conflict(kMissingTicket));
}

TEST_F(Worker, TheNinthCaptureDropsTheEightBeforeIt) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(capture());
  std::string ninth = capture();
  for (const std::string& id : ids) EXPECT_FALSE(targets.context(id)) << id;
  EXPECT_TRUE(targets.context(ninth));
  // A failed capture clears a full map too.
  for (int i = 0; i < 7; ++i) ids.push_back(capture());
  script->capture_error = AppError::unavailable(kUnsupportedField);
  EXPECT_EQ(targets.capture(Purpose::dictate).error(), AppError::unavailable(kUnsupportedField));
  EXPECT_FALSE(targets.context(ninth));
}

TEST_F(Worker, ContextReadsATicketWithoutUsingIt) {
  script->selection = "Ann";
  auto ticket = targets.capture(Purpose::edit);
  ASSERT_TRUE(ticket);
  EXPECT_TRUE(ticket->has_selection);
  for (int i = 0; i < 3; ++i) {
    auto context = targets.context(ticket->target_id);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->selection, "Ann");
    EXPECT_EQ(context->category, dictation::apps::Category::documents);
  }
  EXPECT_FALSE(targets.context("unknown"));
  EXPECT_TRUE(insert(ticket->target_id));
}

TEST_F(Worker, APasteTierTicketSaysSo) {
  script->value.reset();
  script->selection = "";
  auto ticket = targets.capture(Purpose::edit);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->tier, Tier::paste);
  EXPECT_FALSE(ticket->has_selection);  // an empty selection is none
}

struct OutcomeCase {
  const char* name;
  DirectOutcome outcome;
  bool copy_only;
  bool pastes;
};

class Outcomes : public Worker, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, OnlyARefusalThatAllowsItPastesAndOnlyWithoutCopyOnly) {
  const OutcomeCase& c = GetParam();
  script->insert = c.outcome;
  auto placed = insert(capture(), "hello there", c.copy_only);
  EXPECT_EQ(script->pastes, c.pastes ? 1 : 0) << c.name;
  if (c.pastes)
    EXPECT_EQ(placed, (Placed{true, true})) << c.name;
  else
    EXPECT_EQ(placed.error(), *c.outcome.error) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Worker, Outcomes,
    ::testing::Values(
        OutcomeCase{"soft", DirectOutcome::soft(AppError::unavailable(kUnsupportedField)), false,
                    true},
        OutcomeCase{"soft, copy only",
                    DirectOutcome::soft(AppError::unavailable(kUnsupportedField)), true, false},
        OutcomeCase{"stop", DirectOutcome::stop(conflict(kTargetChanged)), false, false},
        OutcomeCase{"stop, copy only", DirectOutcome::stop(conflict(kTargetChanged)), true,
                    false}));

TEST_F(Worker, APasteErrorIsTheAnswer) {
  script->insert = DirectOutcome::soft(AppError::unavailable(kUnsupportedField));
  script->paste = std::unexpected(AppError::unavailable(kClipboardNotSaved));
  EXPECT_EQ(insert(capture()).error(), AppError::unavailable(kClipboardNotSaved));
}

TEST_F(Worker, RereadSeesTheLastVerifiedWriteForAMinute) {
  script->reread = "Dear Ann,hello there!";
  EXPECT_FALSE(targets.reread());  // nothing written yet
  ASSERT_TRUE(insert(capture()));
  EXPECT_EQ(targets.reread(), (Reread{"hello there", "hello there!"}));
  EXPECT_TRUE(targets.reread());  // a reread keeps the watch
  clock->advance(seconds(59));
  EXPECT_TRUE(targets.reread());
  clock->advance(seconds(1));
  EXPECT_FALSE(targets.reread());
}

TEST_F(Worker, APasteOrAnEndWatchLeavesNoWatchOfItsOwn) {
  script->reread = "Dear Ann,hello there";
  ASSERT_TRUE(insert(capture()));
  script->insert = DirectOutcome::soft(AppError::unavailable(kUnsupportedField));
  ASSERT_EQ(insert(capture(), "second text"), (Placed{true, true}));
  // The paste left the earlier watch as it was.
  EXPECT_EQ(targets.reread(), (Reread{"hello there", "hello there"}));
  targets.end_watch();
  EXPECT_FALSE(targets.reread());
}

TEST_F(Worker, AFullQueueRefusesAtOnce) {
  std::latch entered(1), release(1);
  script->entered = &entered;
  script->release = &release;
  std::jthread busy([&] { (void)targets.capture(Purpose::dictate); });
  entered.wait();  // the worker is inside the first capture
  script->entered = nullptr;
  for (size_t i = 0; i < kChannelCapacity; ++i) targets.end_watch();
  EXPECT_EQ(targets.capture(Purpose::dictate).error(), AppError::unavailable(kBusy));
  EXPECT_EQ(insert("any").error(), AppError::unavailable(kBusy));
  EXPECT_FALSE(targets.context("any"));
  EXPECT_FALSE(targets.reread());
  release.count_down();
  busy.join();
  // The queue drains once the worker has handled the requests that waited in it; until then a
  // capture is refused before it reaches the desktop.
  EXPECT_TRUE(
      testing_support::eventually([&] { return targets.capture(Purpose::dictate).has_value(); }));
  EXPECT_EQ(script->captures, 2);
}

// The app gave up on a capture and an insert that waited behind a slow paste: the worker drops
// them without touching the desktop, the abandoned insert's ticket stays unused, and a request of
// a caller that still waits is served as ever.
TEST_F(Worker, ARequestWhoseCallerWentAwayWhileAPasteHeldTheWorkerIsNotDone) {
  script->insert = DirectOutcome::soft(AppError::unavailable(kUnsupportedField));
  const std::string pasted = capture();
  const std::string abandoned = capture();
  std::latch pasting(1), release(1);
  script->paste_entered = &pasting;
  script->paste_release = &release;
  std::jthread paste([&] { EXPECT_EQ(insert(pasted), (Placed{true, true})); });
  pasting.wait();  // the worker is inside the paste
  script->paste_entered = nullptr;

  std::atomic<bool> caller_gone = false;
  const CallerGone gone = [&] { return caller_gone.load(); };
  std::optional<models::Result<TargetTicket>> captured;
  std::optional<models::Result<Placed>> inserted;
  std::optional<models::Result<TargetTicket>> waited;
  std::jthread a([&] { captured = targets.capture(Purpose::dictate, gone); });
  std::jthread b([&] {
    inserted = targets.insert(InsertRequest{abandoned, "typed for nobody", {}, {}}, false, gone);
  });
  std::jthread c([&] { waited = targets.capture(Purpose::dictate, [] { return false; }); });
  caller_gone = true;
  release.count_down();
  paste.join();
  a.join();
  b.join();
  c.join();

  EXPECT_EQ(captured->error(), AppError::unavailable(kBusy));
  EXPECT_EQ(inserted->error(), AppError::unavailable(kBusy));
  EXPECT_TRUE(*waited);
  EXPECT_EQ(script->captures, 3);  // the two tickets and the capture that was waited for
  EXPECT_EQ(script->inserts, 1);
  EXPECT_EQ(script->pastes, 1);
  // The abandoned insert used nothing up: its ticket serves the next insert.
  EXPECT_EQ(insert(abandoned), (Placed{true, true}));
}

TEST(OffAdapter, RefusesToTypeIntoOtherApps) {
  NativeTargets targets(false, std::make_shared<FakeClock>());
  EXPECT_EQ(targets.capture(Purpose::dictate).error(), AppError::forbidden(kTypingOff));
  EXPECT_EQ(targets.capture(Purpose::edit).error(), AppError::forbidden(kTypingOff));
  EXPECT_EQ(targets.insert(InsertRequest{"any", "hello", {}, {}}, false).error(),
            conflict(kMissingTicket));
  EXPECT_FALSE(targets.context("any"));
  EXPECT_FALSE(targets.reread());
  targets.end_watch();
}

}  // namespace
