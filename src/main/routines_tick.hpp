#pragma once
// The routines tick: a task that runs due routines every 30 seconds for the life of the process,
// its first tick at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace main_entry {

class RoutinesTick {
 public:
  using Tick = std::function<void(uint64_t now_ms)>;
  static constexpr std::chrono::seconds kInterval{30};

  explicit RoutinesTick(Tick tick, std::chrono::milliseconds interval = kInterval);
  ~RoutinesTick();  // stops the task and waits for it

 private:
  std::jthread thread_;
};

}  // namespace main_entry
