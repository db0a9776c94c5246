/*
 * Stands in for the keyboard and pointer a door senses: tests set the values while a waiting
 * thread may read them, so the key flags are atomic and the pointer is locked.
 */
#pragma once
// A door's senses that a test moves by hand.

#include <atomic>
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
  // Empty until move_to is first called with a point.
  std::optional<::platform::Point> at;
};

}  // namespace oneway_test
