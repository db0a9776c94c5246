// The screen-context feature: the desktop app's baseline request lines, and the sampler on the
// simulated Mac.

#include <gtest/gtest.h>

#include <string>

#include "desktop/watchers/screen_context.hpp"
#include "desktop/watchers/screen_context_watcher.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace desktop::screen_context;
using desktop::hotkeys::Channel;
using desktop::hotkeys::SteadyClock;
using platform::sim::App;
using platform::sim::Node;
using platform::sim::Scene;
using platform::sim::Window;
using std::chrono::milliseconds;

// Pushes the bytes one at a time and keeps the last id that came out, so when one chunk completes
// several requests only the last of them is seen. It gives nullopt when no byte completed a valid
// request.
std::optional<uint64_t> feed(ParentInput& input, std::string_view bytes) {
  std::optional<uint64_t> last;
  for (char c : bytes)
    if (auto id = input.push(static_cast<uint8_t>(c))) last = id;
  return last;
}

// An accepted line is an object with just the two members, in either order, and an integer id from
// 1 to 9007199254740990. The next integer, 9007199254740991 (2^53 - 1), is already refused, and so
// are 2.0, a quoted number, an extra member and a repeated id.
TEST(ParentInput, BaselineRequestLines) {
  struct Case {
    const char* line;
    std::optional<uint64_t> id;
  } cases[] = {
      {R"({"type":"screen-context-baseline","id":5})", 5},
      {R"({ "id": 7, "type": "screen-context-baseline" })", 7},
      {R"({"type":"screen-context-baseline","id":1})", 1},
      {R"({"type":"screen-context-baseline","id":9007199254740990})", 9007199254740990u},
      {R"({"type":"screen-context-baseline","id":9007199254740991})", std::nullopt},
      {R"({"type":"screen-context-baseline","id":0})", std::nullopt},
      {R"({"type":"screen-context-baseline","id":-1})", std::nullopt},
      {R"({"type":"screen-context-baseline","id":2.0})", std::nullopt},
      {R"({"type":"screen-context-baseline","id":"3"})", std::nullopt},
      {R"({"type":"screen-context-baseline"})", std::nullopt},
      {R"({"type":"screen-context-baseline","id":3,"extra":true})", std::nullopt},
      {R"({"type":"screen-context-baseline","id":3,"id":4})", std::nullopt},
      {R"({"type":"other","id":3})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh reader, so bytes or state left by one refused line cannot change the
    // result of the next.
    ParentInput input;
    EXPECT_EQ(feed(input, std::string(c.line) + "\n"), c.id) << c.line;
  }
}

TEST(ParentInput, LinesLongerThan256BytesAreDroppedWhole) {
  const std::string request = R"({"type":"screen-context-baseline","id":42})";
  // The padding is trailing spaces, which keep the JSON valid, so only the length can cause a
  // refusal. `size` must be at least the request's own length, because the unsigned subtraction
  // would wrap otherwise.
  auto padded = [&](size_t size) { return request + std::string(size - request.size(), ' '); };
  ParentInput input;
  // The limit counts the bytes before the newline: 256 plus "\n" is still answered, 257 plus "\n"
  // is not.
  EXPECT_EQ(feed(input, padded(256) + "\n"), 42u);
  EXPECT_EQ(feed(input, padded(257) + "\n"), std::nullopt);
  EXPECT_EQ(feed(input, padded(10000) + "\n"), std::nullopt);
  // The next line is read afresh, and nothing is answered before its newline.
  EXPECT_EQ(feed(input, request), std::nullopt);
  // The request's bytes are already in the reader from the call before, so the newline alone
  // completes the line.
  EXPECT_EQ(feed(input, "\n"), 42u);
  EXPECT_EQ(feed(input, "garbage\n" + request + "\n"), 42u);
}

Node window_root(double x, std::string title) {
  Node root;
  root.id = "w1";
  root.role = "AXWindow";
  root.title = std::move(title);
  root.frame = platform::Rect{x, 80, 800, 600};
  return root;
}

// The desk has a TextEdit window, whose position and title the tests vary, and the desktop app's
// own window. `own_in_front` decides which of the two apps is frontmost, and `trusted` is the
// accessibility permission.
Scene desk(double x = 100, std::string title = "Notes.txt", bool own_in_front = false,
           bool trusted = true) {
  Scene s;
  s.permissions.accessibility = trusted;
  s.runtime_pid = 900;
  // This is the pid of the second app below, which makes that app the runtime's parent process.
  // The two numbers have to stay equal.
  s.runtime_ppid = 800;
  App notes;
  notes.pid = 501;
  notes.name = "TextEdit";
  notes.frontmost = !own_in_front;
  // Position and title go both into the window entry and into its accessibility root, so the two
  // descriptions of the window agree in every scene.
  notes.windows = {Window{
      11, title, {x, 80, 800, 600}, 0, 1.0, std::nullopt, true, false, window_root(x, title)}};
  App desktop_app;
  desktop_app.pid = 800;
  desktop_app.name = "Tarvik";
  desktop_app.frontmost = own_in_front;
  Node panel;
  panel.id = "panel";
  panel.role = "AXWindow";
  panel.frame = platform::Rect{0, 0, 300, 300};
  desktop_app.windows = {
      Window{21, "Tarvik", {0, 0, 300, 300}, 0, 1.0, std::nullopt, true, false, panel}};
  s.apps = {notes, desktop_app};
  return s;
}

class Sampler : public testing_support::SimulatedMacTest {
 protected:
  // Any outcome other than a received value becomes nullopt, so a test sees a wait that ran out as
  // "no message".
  std::optional<Message> next(Watcher& w, milliseconds wait = milliseconds(1500)) {
    Message m;
    if (w.messages()->receive_until(m, SteadyClock::now() + wait, {}) !=
        Channel<Message>::Got::value)
      return std::nullopt;
    return m;
  }

  // A failed ASSERT here leaves only this helper, and the calling test goes on. The reasons are
  // compared by name so that a failure prints readable words.
  void expect_change(Watcher& w, Reason reason, const char* what) {
    auto m = next(w);
    ASSERT_TRUE(m) << what;
    EXPECT_EQ(m->kind, Message::Kind::change) << what;
    EXPECT_EQ(reason_name(m->event.reason), reason_name(reason)) << what;
    EXPECT_FALSE(m->event.point) << what;
  }

  // Waits 700 ms for silence. A message that does arrive is taken off the channel, and its reason
  // is printed with the failure.
  void expect_quiet(Watcher& w, const char* what) {
    auto m = next(w, milliseconds(700));
    EXPECT_FALSE(m) << what << ": " << (m ? reason_name(m->event.reason) : "");
  }

  // Baseline answers and changes share one channel, so this also demands that no unread change is
  // waiting ahead of the answer.
  void expect_baseline(Watcher& w, uint64_t id, bool available) {
    ASSERT_TRUE(w.request_baseline(id));
    auto m = next(w);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Message::Kind::baseline);
    EXPECT_EQ(m->id, id);
    EXPECT_EQ(m->available, available);
  }
};

TEST_F(Sampler, ReportsMovesAndTitleChangesAgainstTheBase) {
  auto& mac = use(desk());
  auto w = Watcher::start(true);
  expect_baseline(w, 1, true);
  expect_quiet(w, "nothing changed");
  mac.load(desk(100.1));  // a tenth of a point is enough
  expect_change(w, Reason::window, "moved");
  // The position stays at 100.1, so the title is the only difference and the reason must be
  // `page`, not `window`.
  mac.load(desk(100.1, "Other.txt"));
  expect_change(w, Reason::page, "retitled");
  expect_quiet(w, "settled");
}

TEST_F(Sampler, TheRuntimesOwnWindowsAreNoBase) {
  auto& mac = use(desk());
  auto w = Watcher::start(true);
  expect_baseline(w, 1, true);
  mac.load(desk(100, "Notes.txt", true));
  expect_quiet(w, "switched to the desktop app");
  mac.load(desk(100));
  expect_quiet(w, "switched back");
  // The two quiet switches do not mean that sampling stopped: with TextEdit in front again, going
  // from x = 100 to 300 is reported.
  mac.load(desk(300));
  expect_change(w, Reason::window, "moved after the switch back");
  expect_baseline(w, 2, true);
  mac.load(desk(300, "Notes.txt", true));
  expect_quiet(w, "own window after a baseline");
  expect_baseline(w, 3, false);  // the desktop app in front is no window to compare with
}

TEST_F(Sampler, LosingTheWindowIsReportedOnce) {
  auto& mac = use(desk());
  auto w = Watcher::start(true);
  expect_baseline(w, 1, true);
  mac.load(desk(100, "Notes.txt", false, false));
  expect_change(w, Reason::unavailable, "accessibility revoked");
  expect_quiet(w, "still unreadable");
  mac.load(desk(100));
  expect_quiet(w, "readable again: a silent new base");
  // The change is measured from the base taken silently when the window became readable again at x
  // = 100.
  mac.load(desk(150));
  expect_change(w, Reason::window, "moved again");
}

TEST_F(Sampler, WhenOffItAnswersBaselinesButNeverSamples) {
  auto& mac = use(desk());
  auto w = Watcher::start(false);
  // A watcher that is off still answers with the id it was asked for, but reports no window as
  // available.
  expect_baseline(w, 9, false);
  mac.load(desk(400));
  expect_quiet(w, "moved while off");
}

TEST_F(Sampler, RefusesRequestsOnceItEnded) {
  use(desk());
  auto w = Watcher::start(true);
  Watcher moved = std::move(w);
  EXPECT_FALSE(w.request_baseline(1));  // NOLINT: the moved-from watcher has no sampler
  EXPECT_TRUE(moved.request_baseline(1));
}

}  // namespace
