#pragma once
// The periodic routine tick: a thread owned by this service that runs one step at once and then
// one every 30 seconds on its clock, until it is stopped. Stopping requests the thread's stop
// token, which ends its wait at once, and joins it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "models/clock.hpp"

namespace routines {

class Ticker {
 public:
  using Step = std::function<void(uint64_t now_ms)>;
  static constexpr std::chrono::seconds kPeriod{30};

  Ticker(Step step, std::shared_ptr<const models::Clock> clock,
         std::chrono::milliseconds period = kPeriod);
  ~Ticker();  // stops and joins
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void stop();

 private:
  std::shared_ptr<const models::Clock> clock_;
  std::jthread thread_;
};

}  // namespace routines
