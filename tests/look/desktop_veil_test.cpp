// The desktop interface's own veil, as the runtime's desktop runs it: the screen reading's veil of
// a capture, its close-ups and context dropped, its geometry kept, and no picture on a failure.

#include "look/desktop_veil.hpp"

#include <gtest/gtest.h>

#include "look/veil.hpp"
#include "models/ids.hpp"
#include "platform/sim/png_image.hpp"
#include "support/desktop_scenes.hpp"
#include "support/sim_scenes.hpp"

namespace {

using namespace desktop_testing;

class DesktopVeil : public testing_support::SimulatedMacTest {
 protected:
  // Mail's window in the middle of a display of 144 x 90 points, Notes behind it.
  void SetUp() override {
    use(desk({app(501, "Mail", {plain_window(11, {40, 20, 60, 40})}, true),
              app(502, "Notes", {plain_window(12, {0, 0, 144, 90})})}));
  }

  desktop::Capture capture() {
    desktop::Capture c;
    const auto picture = platform::sim::solid(144, 90, 200, 200, 200);
    c.screenshot.data_url =
        "data:image/png;base64," + models::base64::encode(*platform::sim::encode_png(picture));
    c.screenshot.width = 144;
    c.screenshot.height = 90;
    c.screenshot.context = "what the user said";
    c.screenshot.focus_images.resize(2);
    c.geometry = desktop::Geometry{0, 0, 144, 90, 144, 90};
    return c;
  }

  desktop::NativeDesktop desktop_{desktop::NativeDesktop::Senses{{}, look::desktop_veil}};
};

TEST_F(DesktopVeil, VeilsTheCaptureWithTheScreenReadingsVeil) {
  auto veiled = desktop_.veil(capture(), std::nullopt, {"Notes"}).get();
  ASSERT_TRUE(veiled) << veiled.error().message;
  const look::VeiledObservation& seen = **veiled;
  EXPECT_TRUE(seen.screenshot.data_url.starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(seen.screenshot.width, 144u);
  EXPECT_EQ(seen.screenshot.height, 90u);
  EXPECT_TRUE(seen.screenshot.focus_images.empty());
  EXPECT_FALSE(seen.screenshot.context);
  EXPECT_EQ(seen.geometry, capture().geometry);
  // Without a scope only the front window is shown; Notes behind it is on the Never Show list.
  EXPECT_EQ(seen.answer.scope, look::Scope::window);
  EXPECT_EQ(seen.answer.app, "Mail");
  EXPECT_EQ(seen.answer.never_show, std::vector<std::string>{"Notes"});
  EXPECT_EQ((*desktop_.veil(capture(), true, {}).get())->answer.scope, look::Scope::display);
  EXPECT_EQ((*desktop_.veil(capture(), false, {}).get())->answer.scope, look::Scope::window);
}

TEST_F(DesktopVeil, GivesNoPictureWhenTheVeilFails) {
  desktop::Capture broken = capture();
  broken.screenshot.data_url = "data:image/gif;base64,R0lG";
  auto refused = desktop_.veil(broken, std::nullopt, {}).get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_EQ(refused.error().message, look::kNotAPictureUrl);
  // A desktop that was handed no veil still refuses rather than showing the capture.
  EXPECT_FALSE(desktop::NativeDesktop().veil(capture(), std::nullopt, {}).get());
}

}  // namespace
