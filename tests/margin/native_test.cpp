// The screen reading of pinned notes and of watches on a simulated Mac: the control under the
// pointer with its label and containers, the front window with the controls a check asks for,
// and a watch's element, window and picture.

#include <gtest/gtest.h>

#include "margin/eyes.hpp"
#include "margin/margin.hpp"
#include "ping_me/eyes.hpp"
#include "platform/sim/png_image.hpp"
#include "platform/sim/scene.hpp"
#include "support/sim_scenes.hpp"

namespace {

// Rectangles are x, y, width, height: the window's 800 comes back as its width. The frames are set
// so that the points used below each land on a known element: (320, 100) in the text "label" (305
// to 355 across, 92 to 108 down), which lies inside the button "share"; (400, 305) in "progress";
// (200, 410) in "pw".
const char* kScene = R"({"permissions": {"accessibility": true, "screenCapture": true},
  "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
  "apps": [{"pid": 501, "bundleId": "com.figma.Desktop", "name": "Figma", "frontmost": true,
    "path": "/Applications/Figma.app/Contents/MacOS/Figma",
    "windows": [{"id": 11, "title": "Q3 Budget", "bounds": [100, 80, 800, 600],
      "root": {"id": "w", "role": "AXWindow", "title": "Q3 Budget", "frame": [100, 80, 800, 600],
        "children": [
          {"id": "bar", "role": "AXToolbar", "frame": [100, 80, 800, 40], "children": [
            {"id": "share", "role": "AXButton", "title": "Share", "frame": [300, 90, 60, 20],
             "children": [{"id": "label", "role": "AXStaticText", "value": "Share",
                           "frame": [305, 92, 50, 16]}]}]},
          {"id": "progress", "role": "AXProgressIndicator", "value": 30,
           "attributes": {"AXMinValue": 0, "AXMaxValue": 60}, "frame": [150, 300, 600, 12]},
          {"id": "pw", "role": "AXSecureTextField", "value": "hunter2", "frame": [150, 400, 200, 24]}
        ]}}]}]})";

// Gives each test the Figma scene above. A test that needs other contents calls use again with a
// scene of its own, and what it then reads comes from that one.
class Native : public testing_support::SimulatedMacTest {
 protected:
  // A failed ASSERT here is fatal to the set-up, so googletest skips the test's body and no test
  // reads a scene that did not load.
  void SetUp() override {
    auto scene = platform::sim::read_scene(kScene, ".");
    ASSERT_TRUE(scene) << scene.error().message;
    // The JSON describes no pixels, so the screen is painted here: one even grey over the 1440 by
    // 900 points of the display. The watch test takes its picture from this scene.
    scene->screen = platform::sim::solid(1440, 900, 200, 200, 200);
    // The scene is moved out, so whatever is to be changed in it, such as the screen, must be set
    // before this line.
    use(std::move(*scene));
  }
};

TEST_F(Native, ThePointedControlAndTheFrontWindowsControls) {
  margin::NativeEyes eyes;
  ASSERT_TRUE(eyes.trusted());
  // The point lies in the static text, in the button and in the toolbar at once. The answer is
  // neither the deepest element nor the outermost one but the control that a person would say they
  // pointed at.
  auto pointed = eyes.pointed(320, 100);
  ASSERT_TRUE(pointed) << pointed.error().message;
  EXPECT_EQ(pointed->role, "AXButton") << "the static text inside the button gives the button";
  EXPECT_EQ(pointed->label, "Share");
  EXPECT_EQ(pointed->appId, "com.figma.Desktop");
  EXPECT_EQ(pointed->appName, "Figma");
  EXPECT_EQ(pointed->title, "Q3 Budget");
  // The path names the containers by role, and the window itself is not among them, though the
  // button lies in it too.
  EXPECT_EQ(pointed->path, std::vector<std::string>{"AXToolbar"});
  EXPECT_EQ(pointed->window.width, 800);
  // The display ends at 1440 by 900, so this point has no control under it and the reading must
  // fail with the message kept for that.
  EXPECT_EQ(eyes.pointed(2000, 2000).error().message, margin::kPointElsewhere);

  // The expectations inside the callback count only if it runs; this flag makes the test fail when
  // front never calls it.
  bool asked = false;
  // The callback is given the front window's app and title first and answers with the roles it
  // wants, so a caller can choose the controls by the window it has been told of.
  auto front = eyes.front([&](const margin::Front& f) {
    asked = true;
    EXPECT_EQ(f.appId, "com.figma.Desktop");
    EXPECT_EQ(f.title, "Q3 Budget");
    return margin::Wanted{{"AXButton"}, false};
  });
  ASSERT_TRUE(front);
  EXPECT_TRUE(asked);
  // The toolbar, the progress bar and the password field are in the same window but were not asked
  // for, which leaves the button alone. The size is asserted before the first control is indexed.
  ASSERT_EQ(front->controls.size(), 1u);
  EXPECT_EQ(front->controls[0].label, "Share");
  EXPECT_EQ(front->controls[0].path, std::vector<std::string>{"AXToolbar"});
  // The two readings have to agree: an anchor made from the pointed control is looked up among the
  // controls that front returned, and must lead to the same button, at index 0.
  auto anchor = margin::anchor_from(*pointed);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(margin::locate(*anchor, *front, front->controls), 0u);
}

// A text of more than 8,192 bytes does not fit the buffer an attribute's text is taken in, and
// counts as absent; one of exactly 8,192 bytes is read (and cut as the field says).
TEST_F(Native, AnAttributeTextOverItsBufferCountsAsAbsent) {
  // The two lengths sit on either side of the limit: 8,192 bytes is the longest text taken and
  // 8,193 the shortest one refused.
  const std::string fits(8192, 'T'), over(8193, 'T');
  // The long title goes to the window's root element and to button "a", the one that just fits to
  // button "b". Both buttons carry a description, so the label shows which of the two texts was
  // used.
  const std::string scene_text = std::string(R"({"permissions": {"accessibility": true},
    "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
    "apps": [{"pid": 501, "bundleId": "com.example.Notes", "name": "Notes", "frontmost": true,
      "path": "/Applications/Notes.app/Contents/MacOS/Notes",
      "windows": [{"id": 11, "title": "W", "bounds": [100, 80, 800, 600],
        "root": {"id": "w", "role": "AXWindow", "title": ")") +
                                 over + R"(",
          "frame": [100, 80, 800, 600], "children": [
            {"id": "a", "role": "AXButton", "title": ")" +
                                 over + R"(", "description": "Send",
             "frame": [300, 90, 60, 20]},
            {"id": "b", "role": "AXButton", "title": ")" +
                                 fits + R"(", "description": "Keep",
             "frame": [300, 200, 60, 20]}]}}]}]})";
  auto scene = platform::sim::read_scene(scene_text, ".");
  ASSERT_TRUE(scene) << scene.error().message;
  use(std::move(*scene));
  margin::NativeEyes eyes;
  auto front = eyes.front([](const margin::Front&) { return margin::Wanted{{"AXButton"}, false}; });
  ASSERT_TRUE(front);
  // The window's own entry is titled "W", so an empty title also shows that the reading goes by
  // the root element's attribute and does not fall back on the entry.
  EXPECT_EQ(front->title, "") << "a window title over the buffer is no title";
  ASSERT_EQ(front->controls.size(), 2u);
  EXPECT_EQ(front->controls[0].label, "Send") << "the description labels it instead";
  // Button "b" has the description "Keep" as well, but its title was read and so wins; of the
  // 8,192 letters the label keeps 80.
  EXPECT_EQ(front->controls[1].label, std::string(80, 'T'));
  // The point lies in button "a", whose frame runs from 300 to 360 across and 90 to 110 down.
  // Reading a single control must follow the same limit as reading the whole window.
  auto pointed = eyes.pointed(320, 100);
  ASSERT_TRUE(pointed) << pointed.error().message;
  EXPECT_EQ(pointed->label, "Send");
  EXPECT_EQ(pointed->title, "");
}

// Texts are taken without the white space around them, and one that is only white space counts
// as absent.
TEST_F(Native, AttributeTextsAreTakenTrimmed) {
  auto scene = platform::sim::read_scene(R"({"permissions": {"accessibility": true},
    "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
    "apps": [{"pid": 501, "bundleId": "com.example.Notes", "name": "Notes", "frontmost": true,
      "path": "/Applications/Notes.app/Contents/MacOS/Notes",
      "windows": [{"id": 11, "title": " Q3 Budget\n", "bounds": [100, 80, 800, 600],
        "root": {"id": "w", "role": "AXWindow", "title": " Q3 Budget\n",
          "frame": [100, 80, 800, 600], "children": [
            {"id": "a", "role": "AXButton", "title": "\u00a0Send ", "frame": [300, 90, 60, 20]},
            {"id": "b", "role": "AXButton", "title": "Keep", "frame": [300, 200, 60, 20]},
            {"id": "c", "role": "AXButton", "title": "   ", "description": "Drop",
             "frame": [300, 300, 60, 20]}]}}]}]})",
                                         ".");
  ASSERT_TRUE(scene) << scene.error().message;
  use(std::move(*scene));
  margin::NativeEyes eyes;
  auto front = eyes.front([](const margin::Front&) { return margin::Wanted{{"AXButton"}, false}; });
  ASSERT_TRUE(front);
  EXPECT_EQ(front->title, "Q3 Budget");
  ASSERT_EQ(front->controls.size(), 3u);
  EXPECT_EQ(front->controls[0].label, "Send");
  EXPECT_EQ(front->controls[1].label, "Keep");
  // Three spaces trim to nothing, so the title counts as absent and the description takes its
  // place, just as for a title that is too long.
  EXPECT_EQ(front->controls[2].label, "Drop");
}

// Here the elements are asked for by process, 501 being Figma's pid in the scene, and the windows
// by their id.
TEST_F(Native, AWatchsElementWindowAndPicture) {
  ping_me::NativeEyes eyes;
  auto bar = eyes.element_at(501, 400, 305);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->role, "AXProgressIndicator");
  EXPECT_EQ(bar->value, 30);
  // The maximum comes from the attribute AXMaxValue; a value of 30 can be read as half way only
  // together with it.
  EXPECT_EQ(bar->max, 60);
  auto pw = eyes.element_at(501, 200, 410);
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->role, "AXSecureTextField");
  EXPECT_FALSE(pw->text) << "a password field's content is never read";
  // The scene does hold a content for this field, so both the text and the value being empty shows
  // that it was held back and not merely missing.
  EXPECT_FALSE(pw->value);
  EXPECT_EQ(eyes.window(11).state, ping_me::native::Presence::State::shown);
  // No window in the scene has the id 99, and such an id is answered as gone rather than as an
  // error.
  EXPECT_EQ(eyes.window(99).state, ping_me::native::Presence::State::gone);
  auto picture = eyes.capture(11, look::veil::Rect{150, 150, 100, 40});
  ASSERT_TRUE(picture);
  // The picture has the size of the rectangle asked for, one pixel to a point on this display.
  EXPECT_EQ(picture->width, 100u);
  EXPECT_EQ(picture->height, 40u);
  // A rectangle without height covers no pixels and gives no picture, not an empty one.
  EXPECT_FALSE(eyes.capture(11, look::veil::Rect{150, 150, 100, 0}));
  ASSERT_EQ(eyes.windows().size(), 1u);
  EXPECT_EQ(eyes.windows()[0].owner, "Figma");
}

}  // namespace
