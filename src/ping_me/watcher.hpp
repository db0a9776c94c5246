#pragma once
// The loop of one watch: every few seconds it checks that the window is still there and on
// screen, samples the area again, decides through the core (and the model when the core asks),
// and reports into the registry, until the watch fires, turns out to have held from the start,
// or ends. Its waits end on the watch's stop signal and on the thread's stop token.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "models/clock.hpp"
#include "ping_me/core.hpp"
#include "ping_me/eyes.hpp"
#include "ping_me/judge.hpp"
#include "ping_me/registry.hpp"

namespace ping_me {

struct Watcher {
  Core core;
  std::string id;
  std::chrono::seconds every{10};
  Registry* registry = nullptr;
  std::shared_ptr<Eyes> eyes;
  std::shared_ptr<Judge> judge;
  std::shared_ptr<Signal> signal;
  std::shared_ptr<const models::Clock> clock;
  look::veil::Rect offset;  // x, y from the window's corner; width and height of the area
  look::veil::Rect area;
  uint64_t ends_at = 0;
  uint32_t window = 0;
  int32_t pid = 0;
  How how = How::looking;

  void run(std::stop_token stop);
};

}  // namespace ping_me
