// The window list, the displays, captures of the scene's screen picture, and text recognition.

#include <gtest/gtest.h>

#include "platform/sim/png_image.hpp"
#include "platform/sim/simulated_mac.hpp"
#include "scenes.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace sim_scenes;

// A 200 x 100 point display drawn at two pixels per point: red left half, blue right half, and a
// green square at points (50, 20)-(60, 30).
Scene screen_scene() {
  Scene s;
  s.permissions.screen_capture = true;
  s.displays = {Display{7, {0, 0, 200, 100}, true, 2}};
  RgbImage img = solid(400, 200, 255, 0, 0);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 400; ++x) {
      uint8_t* p = &img.pixels[(y * 400 + x) * 3];
      if (x >= 200) p[0] = 0, p[2] = 255;
      if (x >= 100 && x < 120 && y >= 40 && y < 60) p[0] = 0, p[1] = 255, p[2] = 0;
    }
  s.screen = img;
  s.ocr = {OcrLine{"Your code is 123456", {20, 40, 100, 20}},
           OcrLine{"Other", {250, 150, 100, 20}}};
  return s;
}

CommandResult capture(SimulatedMac& mac, std::vector<std::string> args,
                      const std::filesystem::path& file) {
  std::vector<std::string> argv{"/usr/sbin/screencapture", "-x"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-t", "png", file.string()});
  CommandRequest request;
  request.argv = std::move(argv);
  return mac.commands().run(request);
}

TEST(Screen, ACaptureIsTheScenesPictureCroppedToTheRegion) {
  SimulatedMac mac(screen_scene());
  testing_support::TempDir dir;
  auto file = dir / "screen.png";
  ASSERT_TRUE(capture(mac, {"-R50,20,10,10"}, file).succeeded());
  auto picture = decode_png(testing_support::read_file(file));
  ASSERT_TRUE(picture);
  EXPECT_EQ(*picture, solid(20, 20, 0, 255, 0));

  ASSERT_TRUE(capture(mac, {"-m"}, file).succeeded());
  picture = decode_png(testing_support::read_file(file));
  EXPECT_EQ(picture->width, 400u);
  EXPECT_EQ(picture->height, 200u);
  auto lines = mac.log_lines();
  EXPECT_NE(lines[lines.size() - 2].find(R"("op":"capture","rect":[50.0,20.0,10.0,10.0])"),
            std::string::npos);
}

TEST(Screen, WithoutTheScreenPermissionTheToolFailsAndWritesNothing) {
  Scene s = screen_scene();
  s.permissions.screen_capture = false;
  SimulatedMac mac(std::move(s));
  testing_support::TempDir dir;
  auto result = capture(mac, {"-m"}, dir / "screen.png");
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "screen.png"));
  EXPECT_FALSE(mac.windows().preflight_screen_capture_access());
}

TEST(Screen, WithoutAScreenPictureACaptureIsBlankAtTheDisplayScale) {
  Scene s = screen_scene();
  s.screen.reset();
  SimulatedMac mac(std::move(s));
  testing_support::TempDir dir;
  ASSERT_TRUE(capture(mac, {"-R-10,0,30,5"}, dir / "a.png").succeeded());
  EXPECT_EQ(*decode_png(testing_support::read_file(dir / "a.png")), solid(60, 10, 255, 255, 255));
}

TEST(Screen, RecognitionGivesTheLinesInsideTheRegion) {
  SimulatedMac mac(screen_scene());
  const RgbImage screen = *screen_scene().screen;
  auto all = mac.text_recognition().recognize(screen, {0, 0, 400, 200});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);

  auto left = mac.text_recognition().recognize(screen, {0, 0, 200, 100});
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].text, "Your code is 123456");
  // Normalised to the region, origin bottom-left.
  EXPECT_EQ((*left)[0].corners.top_left, (NormalizedPoint{0.1, 0.6}));
  EXPECT_EQ((*left)[0].corners.bottom_right, (NormalizedPoint{0.6, 0.4}));

  // A region outside the picture is no error, only nothing.
  EXPECT_TRUE(mac.text_recognition().recognize(screen, {0, 0, 401, 10})->empty());
}

TEST(Screen, RecognitionReadsOnlyWhatIsStillDrawn) {
  SimulatedMac mac(screen_scene());
  // A dark bar across the first line's box (pixels 20..120 x 40..60, each of its 19 characters
  // 100/19 pixels wide) from `from` to `to`.
  struct Case {
    uint32_t from, to;
    std::vector<std::string> read;
  } cases[] = {
      {20, 120, {"Other"}},
      {88, 120, {"Your code is", "Other"}},        // the code
      {46, 68, {"Your", "is 123456", "Other"}},    // "code"
      {20, 20, {"Your code is 123456", "Other"}},  // nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    RgbImage screen = *screen_scene().screen;
    for (uint32_t y = 40; y < 60; ++y)
      for (uint32_t x = c.from; x < c.to; ++x) {
        uint8_t* p = &screen.pixels[(y * 400 + x) * 3];
        p[0] = 18, p[1] = 19, p[2] = 22;
      }
    auto lines = mac.text_recognition().recognize(screen, {0, 0, 400, 200});
    ASSERT_TRUE(lines);
    std::vector<std::string> read;
    for (const TextObservation& line : *lines) read.push_back(line.text);
    EXPECT_EQ(read, c.read);
    if (c.from != 88) continue;
    // What is left of the line keeps the box of its own characters.
    const TextObservation& left = (*lines)[0];
    EXPECT_DOUBLE_EQ(left.corners.top_left.x, 20.0 / 400);
    EXPECT_NEAR(left.corners.top_right.x, (20 + 100.0 * 12 / 19) / 400, 1e-9);
    auto part = left.box_for_range(TextRange{5, 4});
    ASSERT_TRUE(part);
    EXPECT_NEAR(part->top_left.x, (20 + 100.0 * 12 / 19 * 5 / 12) / 400, 1e-9);
  }

  // A bar over a corner of the line leaves it readable.
  RgbImage touched = *screen_scene().screen;
  for (uint32_t y = 40; y < 45; ++y)
    for (uint32_t x = 20; x < 40; ++x) touched.pixels[(y * 400 + x) * 3 + 1] = 200;
  EXPECT_EQ(mac.text_recognition().recognize(touched, {0, 0, 400, 200})->size(), 2u);
}

TEST(Screen, RecognitionPlacesAPictureByTheAreaItShows) {
  SimulatedMac mac(screen_scene());
  testing_support::TempDir dir;
  ASSERT_TRUE(capture(mac, {"-R100,0,100,100"}, dir / "right.png").succeeded());
  RgbImage right = *decode_png(testing_support::read_file(dir / "right.png"));
  right.area = Rect{100, 0, 100, 100};
  RgbImage painted = right;  // its top-left corner covered, as a veil does
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x) painted.pixels[(y * 200 + x) * 3 + 1] = 99;
  RgbImage half = solid(100, 100, 0, 0, 255);  // the same area at half the scale
  half.area = right.area;
  struct Case {
    const char* name;
    const RgbImage& picture;
  } cases[] = {{"as captured", right}, {"painted", painted}, {"scaled", half}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines =
        mac.text_recognition().recognize(c.picture, {0, 0, c.picture.width, c.picture.height});
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    const TextObservation& line = (*lines)[0];
    EXPECT_EQ(line.text, "Other");
    EXPECT_EQ(line.corners.top_left, (NormalizedPoint{0.25, 0.25}));
    auto part = line.box_for_range(TextRange{0, 2});
    ASSERT_TRUE(part);
    EXPECT_DOUBLE_EQ(part->top_left.x, 0.25);
    EXPECT_DOUBLE_EQ(part->top_right.x, 0.45);
    EXPECT_FALSE(line.box_for_range(TextRange{4, 2}));
  }

  // A picture that does not say where it was taken is the whole screen, scaled.
  const RgbImage screen = *screen_scene().screen;
  RgbImage small = solid(200, 100, 0, 0, 0);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 200; ++x)
      for (int k = 0; k < 3; ++k)
        small.pixels[(y * 200 + x) * 3 + k] = screen.pixels[(2 * y * 400 + 2 * x) * 3 + k];
  auto whole = mac.text_recognition().recognize(small, {0, 0, 200, 100});
  ASSERT_EQ(whole->size(), 2u);
  EXPECT_EQ((*whole)[0].corners.top_left, (NormalizedPoint{0.05, 0.8}));
}

TEST(Screen, AWindowPictureIsTheScreenUnderTheArea) {
  Scene s = screen_scene();
  s.apps = {App{42,
                "com.example.app",
                "Example",
                {},
                true,
                false,
                {Window{5, "Doc", {40, 10, 50, 50}, 0, 1, {}, true, false, {}}}}};
  SimulatedMac mac(std::move(s));
  auto picture =
      mac.windows().create_window_image({50, 20, 10, 10}, window_list::including_window, 5, 1);
  ASSERT_TRUE(picture);
  RgbImage green = solid(20, 20, 0, 255, 0);
  green.area = Rect{50, 20, 10, 10};
  EXPECT_EQ(*picture, green);
  // Of an area that reaches past the screen, the picture shows the part on it.
  auto corner =
      mac.windows().create_window_image({190, 90, 20, 20}, window_list::including_window, 5, 1);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->width, 20u);
  EXPECT_EQ(corner->area, (Rect{190, 90, 10, 10}));
  EXPECT_FALSE(
      mac.windows().create_window_image({50, 20, 10, 10}, window_list::including_window, 6, 1));
}

TEST(Screen, TheWindowListIsFrontToBackWithTheAskedWindowsOnly) {
  Scene s = notes_scene();
  s.apps[1].windows.push_back(Window{22, "Drafts", {0, 0, 300, 200}, 0, 1, {}, true, true, {}});
  s.apps.push_back(
      App{700,
          {},
          "Dock",
          {},
          false,
          false,
          {Window{30, "Desktop", {0, 0, 1440, 900}, -2147483603, 1, {}, true, false, {}},
           Window{31, "Menu", {0, 0, 1440, 24}, 24, 0.9, {}, true, false, {}}}});
  SimulatedMac mac(std::move(s));
  auto& windows = mac.windows();

  auto all = windows.copy_window_info(0, 0);
  std::vector<int64_t> order;
  for (const WindowInfo& w : *all) order.push_back(w.number);
  EXPECT_EQ(order, (std::vector<int64_t>{31, 11, 21, 22, 30}));

  auto shown = windows.copy_window_info(
      window_list::on_screen_only | window_list::exclude_desktop_elements, 0);
  order.clear();
  for (const WindowInfo& w : *shown) order.push_back(w.number);
  EXPECT_EQ(order, (std::vector<int64_t>{31, 11, 21}));
  const WindowInfo& notes = (*shown)[1];
  EXPECT_EQ(notes.owner_pid, 501);
  EXPECT_EQ(notes.owner_name, "TextEdit");
  EXPECT_EQ(notes.name, "Notes.txt");
  EXPECT_EQ(notes.layer, 0);
  EXPECT_EQ(notes.bounds, (Rect{100, 80, 800, 600}));
  EXPECT_EQ((*shown)[0].alpha, 0.9);

  auto one = windows.copy_window_info(window_list::including_window, 22);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_FALSE((*one)[0].on_screen);  // minimized
}

TEST(Screen, WindowNamesNeedTheScreenPermission) {
  Scene s = notes_scene();
  s.permissions.screen_capture = false;
  SimulatedMac mac(std::move(s));
  auto list = mac.windows().copy_window_info(window_list::on_screen_only, 0);
  EXPECT_FALSE((*list)[0].name);
  EXPECT_EQ((*list)[0].owner_name, "TextEdit");
}

TEST(Screen, DisplaysAreTheScenesWithTheirMain) {
  Scene s;
  s.displays = {Display{3, {-1920, 0, 1920, 1080}, false, 1},
                Display{1, {0, 0, 1512, 982}, true, 2}};
  SimulatedMac mac(std::move(s));
  EXPECT_EQ(*mac.windows().active_displays(16), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(*mac.windows().active_displays(1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(mac.windows().main_display(), 1u);
  EXPECT_EQ(mac.windows().display_bounds(3), (Rect{-1920, 0, 1920, 1080}));
  EXPECT_EQ(mac.windows().display_bounds(9), Rect{});
}

}  // namespace
