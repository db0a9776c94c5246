// The window list as screen reading takes it from the window server: at most the first 512
// descriptions are examined, a description without an owner pid or bounds is skipped, and the
// members the server leaves out take their defaults.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "look/windows.hpp"
#include "platform/platform.hpp"

namespace {

// The unavailable platform, with a window server that lists the descriptions it is given.
class ListingPlatform final : public platform::Platform {
 public:
  class ListedWindows final : public platform::Windows {
   public:
    // Without a value the server gives no list at all, which is not the same as an empty list.
    std::optional<std::vector<platform::WindowInfo>> listed;
    uint32_t options = 0;
    std::optional<std::vector<platform::WindowInfo>> copy_window_info(uint32_t o,
                                                                      int64_t) override {
      // Kept so that a test can see what the reader asked the window server for.
      options = o;
      return listed;
    }
    std::optional<platform::RgbImage> create_window_image(platform::Rect, uint32_t, int64_t,
                                                          uint32_t) override {
      return std::nullopt;
    }
    // For an optional, {} means no value, not an empty vector.
    std::optional<std::vector<uint32_t>> active_displays(uint32_t) override { return {}; }
    uint32_t main_display() override { return 0; }
    platform::Rect display_bounds(uint32_t) override { return {}; }
    bool preflight_screen_capture_access() override { return false; }
  };

  ListedWindows listed_windows;

  platform::ax::Accessibility& accessibility() override { return base_->accessibility(); }
  platform::events::Events& events() override { return base_->events(); }
  platform::Windows& windows() override { return listed_windows; }
  platform::Pasteboard& pasteboard() override { return base_->pasteboard(); }
  platform::Apps& apps() override { return base_->apps(); }
  platform::TextRecognition& text_recognition() override { return base_->text_recognition(); }
  platform::SpellChecker& spell_checker() override { return base_->spell_checker(); }
  platform::audio::Audio& audio() override { return base_->audio(); }
  platform::FocusStatus& focus_status() override { return base_->focus_status(); }
  platform::ScreenWatcher& screen_watcher() override { return base_->screen_watcher(); }
  platform::Power& power() override { return base_->power(); }
  platform::Reachability& reachability() override { return base_->reachability(); }
  platform::Preferences& preferences() override { return base_->preferences(); }
  platform::CommandRunner& commands() override { return base_->commands(); }

 private:
  // The services other than windows() come from here, so a test that strays into them meets the
  // unavailable platform instead of the real Mac.
  std::shared_ptr<platform::Platform> base_ = platform::unavailable_platform();
};

class WindowList : public ::testing::Test {
 protected:
  // The code under test finds its platform through install(), so this must happen before a test
  // calls windows(). The destructor installs nullptr so that the next test does not inherit this
  // list.
  WindowList() : mac(std::make_shared<ListingPlatform>()) { platform::install(mac); }
  ~WindowList() override { platform::install(nullptr); }
  std::shared_ptr<ListingPlatform> mac;
};

// Layer 3 and alpha 0.5 differ from the defaults of 0 and 1.0, so a member that was not copied
// shows up. The pid doubles as the position in the list.
platform::WindowInfo described(int32_t pid) {
  platform::WindowInfo w;
  w.number = pid;
  w.owner_pid = pid;
  w.layer = 3;
  w.alpha = 0.5;
  w.bounds = platform::Rect{1, 2, 3, 4};
  w.owner_name = "App";
  return w;
}

TEST_F(WindowList, ExaminesTheFirst512DescriptionsAndSkipsIncompleteOnes) {
  std::vector<platform::WindowInfo> listed;
  for (int32_t i = 0; i < 600; ++i) listed.push_back(described(i));
  // Drops the bounds at 0, 50, 100 and so on to 450; with the missing pid at 7 that makes 11
  // incomplete descriptions, all among the first 512.
  for (int i = 0; i < 10; ++i) listed[size_t(i) * 50].bounds.reset();
  listed[7].owner_pid.reset();
  mac->listed_windows.listed = listed;
  const auto windows = look::native::mac::windows();
  EXPECT_EQ(mac->listed_windows.options, 17u);
  // The limit counts descriptions examined, not windows kept: the 11 gaps are not filled from the
  // entries after 511, so 501 remain. The first kept pid is 1, because 0 lost its bounds.
  ASSERT_EQ(windows.size(), 512u - 11);
  EXPECT_EQ(windows.front().pid, 1);
  EXPECT_EQ(windows.back().pid, 511);
  EXPECT_EQ(windows.front(), (look::veil::WindowInfo{"App", {1, 2, 3, 4}, 0.5, 1, 3}));
}

TEST_F(WindowList, LeftOutMembersTakeTheirDefaults) {
  // Beyond pid and bounds nothing is set, the window number included, and the window is still
  // listed.
  platform::WindowInfo bare;
  bare.owner_pid = 42;
  bare.bounds = platform::Rect{0, 0, 10, 10};
  mac->listed_windows.listed = std::vector<platform::WindowInfo>{bare};
  EXPECT_EQ(look::native::mac::windows(),
            (std::vector<look::veil::WindowInfo>{{"", {0, 0, 10, 10}, 1.0, 42, 0}}));

  mac->listed_windows.listed.reset();  // the server gives no list
  EXPECT_TRUE(look::native::mac::windows().empty());
}

}  // namespace
