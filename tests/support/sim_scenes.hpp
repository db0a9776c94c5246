#pragma once
// What the tests on the simulated Mac share: a fixture that installs a scene as the platform for
// the length of one test, a platform made of the simulated Mac's services, and a count of what
// the simulated Mac logged.
//
// Header-only, so that ostrel_support need not link the simulation; a test that includes this
// links ostrel_platform_sim itself.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.hpp"
#include "platform/sim/scene.hpp"
#include "platform/sim/simulated_mac.hpp"

namespace testing_support {

// A test whose platform is a simulated Mac; the process is left without one when the test ends.
class SimulatedMacTest : public ::testing::Test {
 protected:
  ~SimulatedMacTest() override { uninstall(); }

  // Installs a fresh simulated Mac showing `scene`, in place of any earlier one.
  platform::sim::SimulatedMac& use(platform::sim::Scene scene) {
    mac_ = std::make_shared<platform::sim::SimulatedMac>(std::move(scene));
    platform::install(mac_);
    return *mac_;
  }

  // Takes the simulated Mac away now, for a fixture that must undo other things after it.
  void uninstall() {
    platform::install(nullptr);
    mac_.reset();
  }

 private:
  std::shared_ptr<platform::sim::SimulatedMac> mac_;
};

// A platform that hands each service to a simulated Mac: a test derives from it to put a service
// of its own in the place of one.
class SimulatedMacPlatform : public platform::Platform {
 public:
  explicit SimulatedMacPlatform(std::shared_ptr<platform::sim::SimulatedMac> mac)
      : mac_(std::move(mac)) {}

  platform::ax::Accessibility& accessibility() override { return mac_->accessibility(); }
  platform::events::Events& events() override { return mac_->events(); }
  platform::Windows& windows() override { return mac_->windows(); }
  platform::Pasteboard& pasteboard() override { return mac_->pasteboard(); }
  platform::Apps& apps() override { return mac_->apps(); }
  platform::TextRecognition& text_recognition() override { return mac_->text_recognition(); }
  platform::SpellChecker& spell_checker() override { return mac_->spell_checker(); }
  platform::audio::Audio& audio() override { return mac_->audio(); }
  platform::FocusStatus& focus_status() override { return mac_->focus_status(); }
  platform::ScreenWatcher& screen_watcher() override { return mac_->screen_watcher(); }
  platform::Power& power() override { return mac_->power(); }
  platform::Reachability& reachability() override { return mac_->reachability(); }
  platform::Preferences& preferences() override { return mac_->preferences(); }
  platform::CommandRunner& commands() override { return mac_->commands(); }

 protected:
  std::shared_ptr<platform::sim::SimulatedMac> mac_;
};

// How many lines of the simulated Mac's log name `what`.
inline size_t logged(const platform::sim::SimulatedMac& mac, std::string_view what) {
  size_t n = 0;
  for (const std::string& line : mac.log_lines()) n += line.find(what) != std::string::npos;
  return n;
}

}  // namespace testing_support
