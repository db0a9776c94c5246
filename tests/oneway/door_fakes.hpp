#pragma once
// A door's senses and clocks that a test moves by hand.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "oneway/door/confirm.hpp"
#include "oneway/door/doors.hpp"

namespace oneway_test {

class FakeSenses final : public oneway::door::Senses {
 public:
  bool control_only() override { return control.load(); }
  bool escape() override { return esc.load(); }
  std::optional<::platform::Point> pointer() override {
    std::lock_guard lock(mu);
    return at;
  }
  void move_to(std::optional<::platform::Point> p) {
    std::lock_guard lock(mu);
    at = p;
  }

  std::atomic<bool> control{false};
  std::atomic<bool> esc{false};

 private:
  std::mutex mu;
  std::optional<::platform::Point> at;
};

class FakeClock final : public oneway::door::DoorClock {
 public:
  static constexpr uint64_t kStart = 1'800'000'000'000;
  uint64_t wall_ms() override { return kStart + static_cast<uint64_t>(elapsed_ms.load()); }
  std::chrono::steady_clock::time_point now() override {
    return base + std::chrono::milliseconds(elapsed_ms.load());
  }
  void advance(std::chrono::milliseconds by) { elapsed_ms += by.count(); }

 private:
  std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
  std::atomic<int64_t> elapsed_ms{0};
};

}  // namespace oneway_test
