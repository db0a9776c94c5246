#pragma once
// What the tests on the simulated Mac share: a fixture that installs a scene as the platform for
// the length of one test.
//
// Header-only, so that ostrel_support need not link the simulation; a test that includes this
// links ostrel_platform_sim itself.

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace testing_support
