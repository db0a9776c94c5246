#pragma once
// Installs a simulated Mac with the given scene for the length of one test.

#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/simulated_mac.hpp"
#include "support/sim_scenes.hpp"

namespace desktop_testing {

using SimPlatform = testing_support::SimulatedMacTest;

inline platform::sim::Display display(uint32_t id, double x, double y, double w, double h,
                                      bool main = false) {
  return platform::sim::Display{id, {x, y, w, h}, main, 1};
}

}  // namespace desktop_testing
