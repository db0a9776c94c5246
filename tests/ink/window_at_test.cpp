// The window under a point: which window qualifies, the bundle of an executable, and the answer
// over a simulated screen with the runtime's own windows passed over.

#include "ink/window_at.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ink/routes.hpp"
#include "models/json.hpp"
#include "support/desktop_scenes.hpp"
#include "support/route_harness.hpp"
#include "support/sim_scenes.hpp"

namespace {

using look::veil::WindowInfo;

// The owner's name is made from the process id. Alpha and layer default to the values of an
// ordinary window, so a case spells them out just where they matter.
WindowInfo win(int32_t pid, look::veil::Rect bounds, double alpha = 1, int32_t layer = 0) {
  return WindowInfo{"App " + std::to_string(pid), bounds, alpha, pid, layer};
}

TEST(WindowAt, TakesTheFirstOrdinaryVisibleWindowThatHoldsThePoint) {
  struct Case {
    const char* name;
    std::vector<WindowInfo> windows;
    double x, y;
    std::optional<int32_t> pid;
  };
  // Covers x from 100 up to but not including 300, and y from 100 up to but not including 200.
  const look::veil::Rect box{100, 100, 200, 100};
  // Windows are listed front to back. Where two are given, both hold the point, so the expected id
  // shows whether the first was taken or passed over. At x = 120 the narrow window, which reaches
  // from 100 to 139, does hold the point; its width alone rules it out.
  const Case cases[] = {
      {"left and top edges belong", {win(1, box)}, 100, 100, 1},
      {"the right edge does not", {win(1, box)}, 300, 150, std::nullopt},
      {"the bottom edge does not", {win(1, box)}, 150, 200, std::nullopt},
      {"39 points wide is never chosen", {win(1, {100, 100, 39, 100}), win(2, box)}, 120, 150, 2},
      {"alpha 0.05 is passed over", {win(1, box, 0.05), win(2, box)}, 150, 150, 2},
      {"alpha 0.06 can be chosen", {win(1, box, 0.06), win(2, box)}, 150, 150, 1},
      {"another layer is passed over", {win(1, box, 1, 3), win(2, box)}, 150, 150, 2},
      {"a skipped process is passed over", {win(7, box), win(2, box)}, 150, 150, 2},
      {"bounds that are not numbers", {win(1, {NAN, 100, 200, 100}), win(2, box)}, 150, 150, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Process 7 is on the skip list in each case, but just one case has a window of that process.
    auto found = ink::window_at(c.windows, {7}, c.x, c.y);
    EXPECT_EQ(found ? std::optional<int32_t>(found->pid) : std::nullopt, c.pid);
  }
}

TEST(BundlePath, CutsAfterTheLastBundleOfTheExecutable) {
  struct Case {
    const char* path;
    std::optional<std::string> bundle;
  };
  // The innermost bundle wins when one lies inside another. A path must start at the root, and a
  // control character rules it out, be it the single byte 01 or the two-byte UTF-8 form of U+0085.
  const Case cases[] = {
      {"/Applications/Editor.app/Contents/MacOS/Editor", "/Applications/Editor.app"},
      {"/Applications/Outer.app/Contents/Frameworks/Inner.app/Contents/MacOS/Inner",
       "/Applications/Outer.app/Contents/Frameworks/Inner.app"},
      {"/usr/bin/tool", std::nullopt},
      {"Applications/Editor.app/Contents/MacOS/Editor", std::nullopt},
      {"/Apps/Bad\x01Name.app/Contents/MacOS/x", std::nullopt},
      {"/Apps/Bad\xc2\x85Name.app/Contents/MacOS/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ink::bundle_path(c.path), c.bundle);
  }
  // The result is the offset of the dot in the last ".app". The first "/A.app/Contents/MacOS"
  // takes 21 bytes, then come "/" and "A", so the dot is at 23; the bundle's path ends four bytes
  // later.
  EXPECT_EQ(ink::bundle_root("/A.app/Contents/MacOS/A.app/Contents/MacOS/B"), 23u);
  // Without a slash and an executable's name after MacOS, this is no executable in a bundle.
  EXPECT_EQ(ink::bundle_root("/A.app/Contents/MacOS"), std::nullopt);
}

class WindowAtRoute : public testing_support::SimulatedMacTest {
 protected:
  void SetUp() override {
    using namespace desktop_testing;
    // Three windows, front to back: the runtime's own over the top left corner, a large one that
    // reaches under it, and one to the right that starts at x = 800. The long name tests the cut
    // of names; the path outside a bundle tests a missing path.
    auto own = desktop_testing::app(900, "Tarvik", {plain_window(90, {0, 0, 400, 400})}, true);
    auto named =
        desktop_testing::app(501, std::string(200, 'N'), {plain_window(11, {0, 0, 800, 600})});
    auto blank = desktop_testing::app(502, "   ", {plain_window(12, {800, 0, 400, 400})});
    blank.path = "/usr/bin/tool";
    Scene s = desk({own, named, blank});
    // Marks process 900 as the runtime. Without this its window would be the answer at (100, 100).
    s.runtime_pid = 900;
    use(s);
  }
  // Returns the parsed body and leaves the status in last_status. The body must be JSON, as the
  // parse result is dereferenced unchecked.
  models::json::Value post(const std::string& body) {
    auto reply = harness.post("/ink/window-at", body);
    last_status = reply.status;
    return *models::json::parse(reply.body);
  }
  testing_support::RouteHarness harness{{}, ink::routes()};
  uint16_t last_status = 0;
};

TEST_F(WindowAtRoute, AnswersTheWindowBehindTheRuntimesOwn) {
  // The runtime's window is in front at the point; the one behind it answers.
  auto found = post(R"({"x":100,"y":100})");
  EXPECT_EQ(last_status, 200);
  // The name is cut to 120 characters, while the path below keeps its 200, since a shortened path
  // would point nowhere.
  EXPECT_EQ(found["app"], std::string(120, 'N'));
  EXPECT_EQ(found["pid"], 501);
  EXPECT_EQ(found["path"], "/Applications/" + std::string(200, 'N') + ".app");
  // With 501 skipped as well, the remaining window starts at x = 800 and does not hold the point.
  // Finding nothing gives an empty object, not an error.
  EXPECT_EQ(models::json::dump(post(R"({"x":100,"y":100,"exclude":[501]})")), "{}");
  // A blank owner and an executable outside a bundle leave their members out.
  EXPECT_EQ(models::json::dump(post(R"({"x":900,"y":100})")), R"({"pid":502})");
}

TEST_F(WindowAtRoute, RefusesPointsAndSkipListsBeyondItsLimits) {
  // Builds n different ids from 1000 up, which match no process of the scene, so the length of the
  // list is what is tested.
  auto ids = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += std::string(i ? "," : "") + std::to_string(i + 1000);
    return "[" + list + "]";
  };
  struct Case {
    std::string body;
    uint16_t status;
    std::string error;
  };
  // The limit of 100,000 itself is allowed, in either direction from zero. The point is judged
  // before the list: a body that breaks both rules gets the message about the point. A value of
  // the wrong type, such as 2147483648, one more than a 32-bit id can hold, is a 422 instead of a
  // 400.
  const Case cases[] = {
      {R"({"x":100000,"y":0})", 200, ""},
      {R"({"x":100000.5,"y":0})", 400, "The point is outside the screen."},
      {R"({"x":0,"y":-100001})", 400, "The point is outside the screen."},
      {R"({"x":0,"y":0,"exclude":)" + ids(16) + "}", 200, ""},
      {R"({"x":0,"y":0,"exclude":)" + ids(17) + "}", 400, "Too many windows to skip."},
      {R"({"x":1e6,"y":0,"exclude":)" + ids(17) + "}", 400, "The point is outside the screen."},
      {R"({"x":0,"y":0,"exclude":[2147483648]})", 422, ""},
      {R"({"x":0,"y":0,"exclude":[1.5]})", 422, ""},
      {R"({"x":"0","y":0})", 422, ""},
      {R"({"x":0})", 422, ""},
      {R"({"x":0,"y":0,"z":0})", 422, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = harness.post("/ink/window-at", c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // An empty error means that just the status is checked.
    if (!c.error.empty()) {
      EXPECT_EQ(reply.body, R"({"error":")" + c.error + "\"}");
    }
  }
}

}  // namespace
