/*
 * Checks screen capture end to end against a simulated Mac, without touching the real screen. A
 * test installs a scene with use(), optionally swapping the command-line tool for a lambda, then
 * starts a capture and waits on its future for a picture with geometry or an exact error. The
 * fixture points TMPDIR at its own folder, which lets a test prove that a capture removed its
 * files on success, failure and cancellation. The platform is process-wide, so use() has to come
 * before the capture and TearDown uninstalls it.
 */
#include "desktop/capture.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "cancellation/cancellation.hpp"
#include "models/clock.hpp"
#include "models/ids.hpp"
#include "platform/sim/png_image.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "support/desktop_scenes.hpp"
#include "support/sim_scenes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::CommandRequest;
using platform::CommandResult;

// The simulated Mac with its command-line tools replaced by the test's own.
class ToolsOf final : public testing_support::SimulatedMacPlatform {
 public:
  using Tool = std::function<CommandResult(const CommandRequest&)>;

  ToolsOf(std::shared_ptr<platform::sim::SimulatedMac> mac, Tool tool)
      : SimulatedMacPlatform(std::move(mac)), runner_(std::move(tool)) {}

  // Only the command runner is overridden; the base class still answers for displays, permissions
  // and the rest from the scene.
  platform::CommandRunner& commands() override { return runner_; }

 private:
  // Adapts a plain function to the runner interface. The function runs on whichever thread calls
  // run(), and the tests' lambdas hold references to locals, so a test has to wait for its capture
  // before those locals go away.
  struct Runner final : platform::CommandRunner {
    explicit Runner(Tool t) : tool(std::move(t)) {}
    CommandResult run(const CommandRequest& r) override { return tool(r); }
    Tool tool;
  };
  Runner runner_;
};

// A process that did start and ended by itself with this status. Without started set, the result
// would stand for a tool that never launched, which is a different error.
CommandResult ended(int status) {
  CommandResult r;
  r.started = true;
  r.exit_status = status;
  return r;
}

// Fills three bytes per pixel with a sequence that repeats every 251 bytes. A 320-pixel row is 960
// bytes, which is not a multiple of 251, so neighbouring rows differ and a shifted or swapped row
// shows up in a comparison. Widening w to size_t keeps the product from overflowing 32 bits.
platform::RgbImage pattern(uint32_t w, uint32_t h) {
  platform::RgbImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 7 % 251);
  return img;
}

// A valid 4x3 picture; the 4 and 3 come back as the pixel size in the expected geometries,
// whatever size the display has.
std::string small_png() {
  return *platform::sim::encode_png(pattern(4, 3));
}

// Writes the bytes where the tool was asked to put its picture.
CommandResult write_picture(const CommandRequest& r, std::string_view bytes) {
  // The output path is the tool's last argument.
  testing_support::write_file(r.argv.back(), bytes);
  return ended(0);
}

class Capture : public ::testing::Test {
 protected:
  // Redirects temporary files before any capture runs, so that the folder holds nothing but what
  // captures put there.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (old) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  // Uninstalls the simulated Mac, then puts TMPDIR back. A variable that was unset before is unset
  // again, not left as an empty value.
  void TearDown() override {
    platform::install(nullptr);
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // Keeps the scene's own simulated tools. The returned Mac is the installed one, so a test can
  // read its log afterwards.
  std::shared_ptr<platform::sim::SimulatedMac> use(platform::sim::Scene scene) {
    auto mac = std::make_shared<platform::sim::SimulatedMac>(std::move(scene));
    platform::install(mac);
    return mac;
  }
  // Installs the wrapper with the test's tool, but returns the Mac inside it. A second call within
  // a test replaces the platform of the first.
  std::shared_ptr<platform::sim::SimulatedMac> use(platform::sim::Scene scene, ToolsOf::Tool tool) {
    auto mac = std::make_shared<platform::sim::SimulatedMac>(std::move(scene));
    platform::install(std::make_shared<ToolsOf>(mac, std::move(tool)));
    return mac;
  }

  // Nothing of any capture is left in the temporary folder.
  bool no_leftovers() const { return fs::is_empty(tmp_.path()); }

  // Handed to each capture of the test. GoogleTest builds a new fixture per test, so cancelling it
  // does not reach other tests.
  std::shared_ptr<agents::Cancellation> task = std::make_shared<agents::Cancellation>();
  testing_support::TempDir tmp_;
  // Empty when TMPDIR was not set before the test.
  std::optional<std::string> old_tmpdir_;
};

// One main display of 160x100 points whose picture is 320x200 pixels. The factor of two makes a
// mix-up of points and pixels visible.
platform::sim::Scene screen_scene() {
  auto s = desktop_testing::desk({});
  s.displays = {platform::sim::Display{1, {0, 0, 160, 100}, true, 2}};
  s.screen = pattern(320, 200);
  return s;
}

// Uses the scene's simulated tool rather than a lambda, so the picture travels the whole way:
// scene, file, base64 and back to pixels.
TEST_F(Capture, GivesTheScenesPictureAsAPngDataUrlWithItsGeometry) {
  auto mac = use(screen_scene());
  desktop::NativeDesktop desk;
  auto captured = desk.capture(task).get();
  ASSERT_TRUE(captured) << captured.error().message;
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(captured->screenshot.data_url.starts_with(prefix));
  auto bytes = models::base64::decode(captured->screenshot.data_url.substr(prefix.size()));
  ASSERT_TRUE(bytes);
  // Compares decoded pixels, not PNG bytes, so the test does not depend on how the encoder
  // compresses.
  EXPECT_EQ(platform::sim::decode_png(*bytes), pattern(320, 200));
  EXPECT_EQ(captured->screenshot.width, 320u);
  EXPECT_EQ(captured->screenshot.height, 200u);
  EXPECT_TRUE(captured->screenshot.focus_images.empty());
  EXPECT_FALSE(captured->screenshot.context);
  // Origin and size in points come first, then the picture's size in pixels.
  EXPECT_EQ(captured->geometry, (desktop::Geometry{0, 0, 160, 100, 320, 200}));
  EXPECT_TRUE(no_leftovers());
  // The log must show the capture's rectangle in points, 160x100, and not in the picture's pixels.
  bool logged = false;
  for (const auto& line : mac->log_lines())
    if (line.find("\"op\":\"capture\",\"rect\":[0.0,0.0,160.0,100.0]") != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
}

// Checks the exact command line for each display number, and that the picture goes to a folder
// only the user can open.
TEST_F(Capture, AsksTheToolForTheRightDisplayIntoAPrivateFolder) {
  auto scene = desktop_testing::desk({});
  scene.displays = {platform::sim::Display{1, {0, 0, 1512, 982}, true, 1},
                    platform::sim::Display{2, {1512, 0, 1920, 1080}, false, 1},
                    platform::sim::Display{3, {-1920, 0, 1920, 1080}, false, 1}};
  std::vector<CommandRequest> asked;
  use(scene, [&](const CommandRequest& r) {
    asked.push_back(r);
    // The folder has to be examined while the tool runs, since it is gone once the capture ends.
    // The mask keeps the permission bits, and 0700 leaves group and others with nothing.
    struct stat st {};
    EXPECT_EQ(::stat(fs::path(r.argv.back()).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    return write_picture(r, small_png());
  });
  // Displays 0 and 1 both mean the main one and use -m. The others are numbered by position, not
  // by scene id: number 2 is the one at x -1920, which has id 3, and number 3 is the one at 1512.
  // The pixel size is 4x3 throughout because the tool writes the small picture.
  struct Case {
    uint32_t display;
    const char* region;
    desktop::Geometry geometry;
  } cases[] = {{0, "-m", {0, 0, 1512, 982, 4, 3}},
               {1, "-m", {0, 0, 1512, 982, 4, 3}},
               {2, "-R-1920,0,1920,1080", {-1920, 0, 1920, 1080, 4, 3}},
               {3, "-R1512,0,1920,1080", {1512, 0, 1920, 1080, 4, 3}}};
  for (const Case& c : cases) {
    // Cleared per case, so that the size check below proves one tool run for each capture.
    asked.clear();
    auto captured = desktop::screen_capture(task, c.display).get();
    ASSERT_TRUE(captured) << c.display << ": " << captured.error().message;
    EXPECT_EQ(captured->geometry, c.geometry) << c.display;
    ASSERT_EQ(asked.size(), 1u);
    const auto& argv = asked[0].argv;
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], "/usr/sbin/screencapture");
    EXPECT_EQ(argv[1], "-x");
    EXPECT_EQ(argv[2], c.region);
    EXPECT_EQ(argv[3], "-t");
    EXPECT_EQ(argv[4], "png");
    fs::path file = argv[5];
    EXPECT_EQ(file.filename(), "screen.png");
    std::string folder = file.parent_path().filename().string();
    EXPECT_TRUE(folder.starts_with("ostrel-screen-")) << folder;
    // Six characters follow the fixed prefix, and the folder sits directly inside TMPDIR.
    EXPECT_EQ(folder.size(), std::string("ostrel-screen-").size() + 6);
    EXPECT_EQ(file.parent_path().parent_path(), tmp_.path());
    EXPECT_FALSE(asked[0].capture_output);
    EXPECT_FALSE(asked[0].input);
    EXPECT_EQ(asked[0].timeout, 10s);
    EXPECT_TRUE(no_leftovers());
  }
  // One past the last number. The message lists the displays under the same numbers that a caller
  // may ask for.
  auto missing = desktop::screen_capture(task, 4).get();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            models::AppError::bad_request(
                "There is no display 4. Displays: 1 (main): 1512x982 points at 0,0; 2: 1920x1080 "
                "points at -1920,0; 3: 1920x1080 points at 1512,0."));
}

// The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes pass, and 8388609 are refused.
TEST_F(Capture, TheSizeLimitHoldsForTheBytesRead) {
  constexpr size_t kLimit = 8'388'608;
  std::string picture = small_png();
  // Captured by reference, so raising it later changes what the same installed tool writes on the
  // second capture.
  size_t wanted = kLimit;
  use(screen_scene(), [&](const CommandRequest& r) {
    std::string bytes = picture;
    bytes.resize(wanted, '\0');  // padding after the picture's end does not change its header
    return write_picture(r, bytes);
  });
  auto at_limit = desktop::screen_capture(task, 1).get();
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_EQ(at_limit->screenshot.width, 4u);
  wanted = kLimit + 1;
  auto over = desktop::screen_capture(task, 1).get();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            models::AppError::bad_request(
                "Captured screen exceeds 8 MiB. Lower the display resolution and try again."));
  EXPECT_TRUE(no_leftovers());
}

// A way for the tool to go wrong, paired with the exact error the caller should get.
struct FailureCase {
  const char* name;
  std::function<CommandResult(const CommandRequest&)> tool;
  models::AppError expected;
};

// Capture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CaptureFailures : public Capture, public ::testing::WithParamInterface<FailureCase> {};

// Besides the error, each case must leave the temporary folder empty, even when the tool put a
// directory where the file belongs.
TEST_P(CaptureFailures, AreTold) {
  use(screen_scene(), GetParam().tool);
  auto captured = desktop::screen_capture(task, 1).get();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(), GetParam().expected);
  EXPECT_TRUE(no_leftovers());
}

// The cases go from the process to the file to the picture. An empty file is a format error, while
// wrong or cut-off bytes are an image error. The truncated PNG keeps 20 bytes: 8 of signature, 8
// of chunk length and type, and 4 of width, so it ends before the height.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFailures,
    ::testing::Values(
        FailureCase{
            "not_started", [](const CommandRequest&) { return CommandResult{}; },
            models::AppError::unavailable("The macOS screen capture utility could not start.")},
        FailureCase{"timed_out",
                    [](const CommandRequest&) {
                      // started is set too, since otherwise this would be the case of a tool that
                      // could not start.
                      CommandResult r;
                      r.started = true;
                      r.timed_out = true;
                      return r;
                    },
                    models::AppError::unavailable("Screen capture timed out.")},
        FailureCase{"tool_failed", [](const CommandRequest&) { return ended(1); },
                    models::AppError::forbidden(
                        "Screen capture failed. Check macOS Screen Recording permission and that "
                        "a display is available.")},
        FailureCase{"no_file", [](const CommandRequest&) { return ended(0); },
                    models::AppError::unavailable("Screen capture produced no image.")},
        FailureCase{"unreadable",
                    [](const CommandRequest& r) {
                      // A directory at the picture's path exists but cannot be read as a file,
                      // which separates this case from the missing file.
                      fs::create_directory(r.argv.back());
                      return ended(0);
                    },
                    models::AppError::unavailable("Could not read the captured screen.")},
        FailureCase{"empty", [](const CommandRequest& r) { return write_picture(r, ""); },
                    models::AppError::unavailable("Screen capture format is invalid.")},
        FailureCase{"not_a_picture",
                    [](const CommandRequest& r) { return write_picture(r, "GIF89a not really"); },
                    models::AppError::unavailable("Screen capture image is invalid.")},
        FailureCase{
            "truncated_png",
            [](const CommandRequest& r) { return write_picture(r, small_png().substr(0, 20)); },
            models::AppError::unavailable("Screen capture image is invalid.")},
        FailureCase{"too_wide",
                    [](const CommandRequest& r) {
                      // One pixel over the 8192 limit in width only; a height of 1 is valid and
                      // keeps the picture small.
                      return write_picture(r, *platform::sim::encode_png(pattern(8193, 1)));
                    },
                    models::AppError::bad_request(
                        "Screenshot dimensions must be between 1 and 8192 pixels.")}),
    [](const auto& info) { return std::string(info.param.name); });

// Both refusals have to come before the tool is launched, so the one counter shared by the two
// lambdas stays at zero.
TEST_F(Capture, WithoutPermissionOrOnceCancelledTheToolNeverRuns) {
  int runs = 0;
  auto scene = screen_scene();
  scene.permissions.screen_capture = false;
  use(scene, [&](const CommandRequest& r) {
    ++runs;
    return write_picture(r, small_png());
  });
  auto refused = desktop::screen_capture(task, 1).get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            models::AppError::forbidden(
                "Enable Ostrel in macOS System Settings > Privacy & Security > Screen & System "
                "Audio Recording, then restart the app and enable screen sharing."));
  // This scene grants the permission, which leaves the cancelled task as the only reason to
  // refuse.
  use(screen_scene(), [&](const CommandRequest& r) {
    ++runs;
    return write_picture(r, small_png());
  });
  task->cancel();
  EXPECT_EQ(desktop::screen_capture(task, 1).get().error(), models::AppError::cancelled());
  EXPECT_EQ(runs, 0);
}

// Cancels in the middle of a tool run and expects a prompt end, the cancelled error and no partial
// file.
TEST_F(Capture, CancellingWhileTheToolRunsKillsItAndCleansUp) {
  // Atomic because the tool may run on another thread than the test, which polls the flag.
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  use(screen_scene(), [&](const CommandRequest& r) {
    // Leaves a half-written picture behind, so the cleanup has something to remove.
    testing_support::write_file(r.argv.back(), "partial");
    started = true;
    // Wakes early when the request's token is stopped. If cancellation did not reach the tool,
    // this would take the full 10 s and the 2 s wait below would fail.
    models::sleep_for(10s, r.cancel);
    CommandResult result;
    result.started = true;
    result.cancelled = stopped = r.cancel.stop_requested();
    return result;
  });
  auto pending = desktop::screen_capture(task, 1);
  // Cancelling before the tool has started would only repeat the case where it never runs.
  ASSERT_TRUE(desktop_testing::eventually([&] { return started.load(); }));
  auto at = std::chrono::steady_clock::now();
  task->cancel();
  // Checked before get(), which would block for as long as the capture takes.
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - at, 1s);
  EXPECT_EQ(pending.get().error(), models::AppError::cancelled());
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(no_leftovers());
}

}  // namespace
