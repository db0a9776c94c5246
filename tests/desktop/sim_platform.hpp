#pragma once
// Installs a simulated Mac with the given scene for the length of one test.

#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.hpp"
#include "platform/sim/simulated_mac.hpp"

namespace desktop_testing {

class SimPlatform : public ::testing::Test {
 protected:
  ~SimPlatform() override { platform::install(nullptr); }

  platform::sim::SimulatedMac& use(platform::sim::Scene scene) {
    mac_ = std::make_shared<platform::sim::SimulatedMac>(std::move(scene));
    platform::install(mac_);
    return *mac_;
  }

 private:
  std::shared_ptr<platform::sim::SimulatedMac> mac_;
};

inline platform::sim::Display display(uint32_t id, double x, double y, double w, double h,
                                      bool main = false) {
  return platform::sim::Display{id, {x, y, w, h}, main, 1};
}

}  // namespace desktop_testing
