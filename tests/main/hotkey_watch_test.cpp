// The watcher mode's loop in this process, on a simulated Mac, with a pipe for the desktop app's
// input lines and a line collector for its output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "main/hotkey_watch.hpp"
#include "support/sim_scenes.hpp"

namespace {

using platform::sim::App;
using platform::sim::InputKind;
using platform::sim::Node;
using platform::sim::Scene;
using platform::sim::UserInput;
using platform::sim::Window;
using std::chrono::milliseconds;

constexpr uint64_t C = 0x40000, A = 0x80000;

// One run of the mode's loop on its own thread.
class WatchRun {
 public:
  // fail_at_line counts from 0 and names the first line that cannot be written; the default
  // refuses none in practice. The pipe is made before the thread starts, so the loop has its input
  // from the beginning.
  explicit WatchRun(size_t fail_at_line = SIZE_MAX) : fail_at_(fail_at_line) {
    EXPECT_EQ(::pipe(fds_), 0);
    main_entry::HotkeyWatchIo io{
        fds_[0], [this](const models::json::Sorted& line) { return collect(line); }};
    thread_ = std::jthread([this, io] {
      auto result = main_entry::hotkey_watch(io);
      // Taken after the loop has returned: collect() locks the same mutex, so holding it while the
      // loop writes its lines would deadlock.
      std::lock_guard lock(m_);
      result_ = result;
      cv_.notify_all();
    });
  }
  // The order matters. Closing the write end tells the loop that its input has ended, join waits
  // for it, and then the read end is closed; sooner, the loop could be reading from a closed
  // descriptor. The jthread's own join comes after this body and would be too late.
  ~WatchRun() {
    close_input();
    thread_.join();
    ::close(fds_[0]);
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_input() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // Lets a test close the input itself: the destructor then skips it and does not close a number
    // that may by now belong to another file.
    fds_[1] = -1;
  }

  // Takes the oldest unread line, or gives nullopt when none comes in time, which the tests also
  // use to show silence. Lines written before the call count too, since the predicate is checked
  // before waiting.
  std::optional<std::string> next(milliseconds wait = milliseconds(3000)) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, wait, [&] { return !lines_.empty(); })) return std::nullopt;
    std::string line = lines_.front();
    lines_.pop_front();
    return line;
  }

  // The outer optional is empty while the loop still runs; the inner value tells how it ended.
  std::optional<std::expected<void, std::string>> result(milliseconds wait = milliseconds(5000)) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, wait, [&] { return result_.has_value(); });
    return result_;
  }

 private:
  std::expected<void, std::string> collect(const models::json::Sorted& line) {
    std::lock_guard lock(m_);
    if (written_++ >= fail_at_)
      return std::unexpected(std::string("Ostrel parent connection closed."));
    lines_.push_back(line.dump());
    cv_.notify_all();
    return {};
  }

  int fds_[2] = {-1, -1};
  size_t fail_at_;
  size_t written_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::optional<std::expected<void, std::string>> result_;
  std::jthread thread_;
};

// x moves the window and its root node together, so loading a desk with another x looks like the
// user moving the window.
Scene desk(bool trusted = true, double x = 100) {
  Scene s;
  s.permissions.accessibility = trusted;
  s.audio.input_running = false;
  Node root;
  root.id = "w1";
  root.role = "AXWindow";
  root.frame = platform::Rect{x, 80, 800, 600};
  App notes;
  notes.pid = 501;
  notes.name = "TextEdit";
  notes.frontmost = true;
  notes.windows = {Window{11, "Notes", {x, 80, 800, 600}, 0, 1.0, std::nullopt, true, false, root}};
  s.apps = {notes};
  return s;
}

UserInput flags(uint64_t after_ms, uint64_t f) {
  UserInput in;
  in.after_ms = after_ms;
  in.kind = InputKind::flags;
  in.flags = f;
  return in;
}

class HotkeyWatch : public testing_support::SimulatedMacTest {
 protected:
  // Clears switches that the shell running the tests may have set. TearDown calls it again so that
  // a test's setenv does not reach the next test.
  void SetUp() override {
    ::unsetenv("OSTREL_CORE_SHORTCUTS");
    ::unsetenv("OSTREL_SCREEN_CONTEXT_ENABLED");
  }
  void TearDown() override {
    SetUp();
    uninstall();
  }

  static constexpr const char* kAudio =
      R"({"available":false,"headphones":false,"outputLevel":null,"transport":"unknown","type":"audio-output"})";
  static constexpr const char* kMicrophone = R"({"inUse":false,"type":"microphone-activity"})";
  static constexpr const char* kQuiet =
      R"({"focus":null,"microphoneApps":{"calls":[],"others":[],"recorders":[]},"screenSharing":false,"type":"quiet-context"})";
  static constexpr const char* kAvailable = R"({"available":true,"type":"shortcut-status"})";
  static constexpr const char* kNeedsAccessibility =
      R"({"available":false,"message":"Enable Ostrel in macOS Accessibility to use global shortcuts.","type":"shortcut-status"})";
};

TEST_F(HotkeyWatch, StartsWithTheStatusLinesAndEndsWithItsInput) {
  use(desk());
  WatchRun run;
  EXPECT_EQ(run.next(), kAudio);
  EXPECT_EQ(run.next(), kMicrophone);
  EXPECT_EQ(run.next(), kQuiet);
  EXPECT_EQ(run.next(), kAvailable);
  EXPECT_EQ(run.next(milliseconds(1200)), std::nullopt);  // an idle Mac writes nothing
  run.close_input();
  auto result = run.result();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
}

TEST_F(HotkeyWatch, GesturesBecomeHotkeyLines) {
  auto& mac = use(desk());
  WatchRun run;
  // The four lines of the start are taken first, or they would be read in place of the hotkey
  // lines.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run.next());
  Scene s = desk();
  s.user_input = {flags(0, C), flags(30, C | A), flags(60, C)};
  mac.load(s);
  EXPECT_EQ(run.next(), R"({"action":"voice-hold-start","type":"hotkey"})");
  EXPECT_EQ(run.next(), R"({"action":"voice-hold-end","type":"hotkey"})");
}

TEST_F(HotkeyWatch, AccessibilityLostAndRegained) {
  auto& mac = use(desk());
  WatchRun run;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run.next());
  mac.load(desk(false));
  EXPECT_EQ(run.next(), R"({"action":"voice-stop","type":"hotkey"})");
  EXPECT_EQ(run.next(), kNeedsAccessibility);
  EXPECT_EQ(run.next(milliseconds(1200)), std::nullopt);  // not repeated on later ticks
  mac.load(desk(true));
  EXPECT_EQ(run.next(), kAvailable);
}

TEST_F(HotkeyWatch, WithoutAccessibilityTheStatusSaysSoOnce) {
  use(desk(false));
  WatchRun run;
  // Three, not four: the fourth line is the status under test.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.next());
  EXPECT_EQ(run.next(), kNeedsAccessibility);
  EXPECT_EQ(run.next(milliseconds(1200)), std::nullopt);
}

// The value 1 switches the baseline on and "true" does not. With "true" the request is still
// answered, as ok but not available.
TEST_F(HotkeyWatch, BaselineRequests) {
  struct Case {
    const char* switch_value;
    const char* answer;
  } cases[] = {
      {"1", R"({"available":true,"id":5,"ok":true,"type":"screen-context-baseline"})"},
      {"true", R"({"available":false,"id":5,"ok":true,"type":"screen-context-baseline"})"},
  };
  for (const auto& c : cases) {
    ::setenv("OSTREL_SCREEN_CONTEXT_ENABLED", c.switch_value, 1);
    use(desk());
    WatchRun run;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(run.next());
    // Neither this line nor the overlong one after it gets an answer. The test sees that by
    // reading a single line, which must belong to id 5.
    run.send(R"({"type":"screen-context-baseline","id":0})"
             "\n");
    run.send(std::string(300, 'x') + "\n");
    run.send(R"({"type":"screen-context-baseline","id":5})"
             "\n");
    EXPECT_EQ(run.next(), c.answer) << c.switch_value;
  }
}

TEST_F(HotkeyWatch, ScreenAndStatusChangesAreWrittenOnce) {
  ::setenv("OSTREL_SCREEN_CONTEXT_ENABLED", "1", 1);
  auto& mac = use(desk());
  WatchRun run;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run.next());
  run.send(R"({"type":"screen-context-baseline","id":1})"
           "\n");
  ASSERT_TRUE(run.next());
  mac.load(desk(true, 250));
  EXPECT_EQ(run.next(), R"({"point":null,"reason":"window","type":"screen-context-changed"})");
  // Keeps the window at 250, so the screen is unchanged and just the three status lines are due.
  Scene changed = desk(true, 250);
  changed.audio.input_running = true;
  changed.audio.output = platform::sim::AudioOutput{};
  changed.audio.output->level = 0.5;
  changed.screen_sharing = true;
  mac.load(changed);
  EXPECT_EQ(
      run.next(),
      R"({"available":true,"headphones":false,"outputLevel":0.5,"transport":"built-in","type":"audio-output"})");
  EXPECT_EQ(run.next(), R"({"inUse":true,"type":"microphone-activity"})");
  EXPECT_EQ(
      run.next(),
      R"({"focus":null,"microphoneApps":{"calls":[],"others":[],"recorders":[]},"screenSharing":true,"type":"quiet-context"})");
  EXPECT_EQ(run.next(milliseconds(2500)), std::nullopt);
}

// A refused configuration ends the mode before any status line. The environment is set before a
// run starts, and the run of the previous pass has been joined by then, so its thread cannot be
// reading it meanwhile.
TEST_F(HotkeyWatch, ConfigurationRefusals) {
  use(desk());
  struct Case {
    const char* value;
    const char* message;
  } cases[] = {
      {"{", "Native shortcut configuration is invalid."},
      {"bad\xff", "Native shortcut configuration is invalid."},
  };
  for (const auto& c : cases) {
    ::setenv("OSTREL_CORE_SHORTCUTS", c.value, 1);
    WatchRun run;
    auto result = run.result();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), c.message);
    EXPECT_EQ(run.next(milliseconds(100)), std::nullopt);
  }
}

TEST_F(HotkeyWatch, ALineThatCannotBeWrittenEndsTheMode) {
  use(desk());
  // 0 refuses the very first line, 3 the shortcut status after three good ones. The input stays
  // open, so it is the failed write that ends the loop.
  for (size_t fail_at : {0u, 3u}) {
    WatchRun run(fail_at);
    auto result = run.result();
    ASSERT_TRUE(result) << fail_at;
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), "Ostrel parent connection closed.");
  }
}

}  // namespace
