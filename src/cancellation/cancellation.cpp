/*
 * Keeps the stop request, the take-over reason and the waited time behind separate locks, so
 * recording a reason doesn't have to wait for the gate that a cancel takes.
 */
#include "cancellation/cancellation.hpp"

#include <algorithm>
#include <array>

namespace agents {

namespace {

bool is_hands_reason(std::string_view reason) {
  constexpr std::array<std::string_view, 4> kHands = {"scroll", "mouse", "click", "keyboard"};
  return std::find(kHands.begin(), kHands.end(), reason) != kHands.end();
}

}  // namespace

void Cancellation::cancel() {
  // Stop callbacks run on this thread inside request_stop, so one that locks the gate would
  // deadlock.
  std::lock_guard lock(action_lock_);
  stop_.request_stop();
}

models::Status Cancellation::check() const {
  if (is_cancelled()) return std::unexpected(models::AppError::cancelled());
  return {};
}

std::optional<std::string> Cancellation::yielded() const {
  std::lock_guard lock(reason_mu_);
  return reason_;
}

void Cancellation::yield_control(std::string_view reason) {
  std::lock_guard lock(reason_mu_);
  if (!reason_) {
    reason_ = std::string(reason);
    return;
  }
  // With the pause on, "escape" replaces "mouse", but nothing replaces "escape".
  if (pause_on_input_.load() && is_hands_reason(*reason_) && !is_hands_reason(reason))
    reason_ = std::string(reason);
}

bool Cancellation::resume_control() {
  // One lock spans test and reset, so a stronger reason can't arrive between them and be erased.
  std::lock_guard lock(reason_mu_);
  if (!reason_) return true;
  if (!pause_on_input_.load() || !is_hands_reason(*reason_)) return false;
  reason_.reset();
  return true;
}

void Cancellation::add_waited(std::chrono::nanoseconds waited) {
  if (waited <= std::chrono::nanoseconds::zero()) return;
  std::lock_guard lock(waited_mu_);
  // Tests the room left before adding, as the signed sum could overflow.
  waited_ = waited_ > std::chrono::nanoseconds::max() - waited ? std::chrono::nanoseconds::max()
                                                               : waited_ + waited;
}

std::chrono::nanoseconds Cancellation::waited() const {
  std::lock_guard lock(waited_mu_);
  return waited_;
}

}  // namespace agents
