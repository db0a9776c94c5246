#pragma once
// Waiting for what another thread or process brings about on its own time: the condition is
// asked again every millisecond until it holds, and the wait gives up after a generous limit, so
// that a fault fails its test instead of hanging it.

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Whether `condition` held within `limit`; it is asked once more when the limit has passed.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

}  // namespace testing_support
