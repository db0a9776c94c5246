/*
 * Requests a task's stop and keeps the one reason why the user took over, each under its own lock.
 */
#include "agents/cancellation/cancellation.hpp"

#include <algorithm>
#include <array>

namespace agents {

namespace {

// The match is exact, so "Mouse" would not count.
bool is_hands_reason(std::string_view reason) {
  constexpr std::array<std::string_view, 4> kHands = {"scroll", "mouse", "click", "keyboard"};
  return std::find(kHands.begin(), kHands.end(), reason) != kHands.end();
}

}  // namespace

void Cancellation::cancel() {
  std::lock_guard lock(action_lock_);
  stop_.request_stop();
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
  // With pausing on, a recorded "mouse" gives way to "escape", but "escape" then stays even when
  // "click" follows.
  if (pause_on_input_.load() && is_hands_reason(*reason_) && !is_hands_reason(reason))
    reason_ = std::string(reason);
}

}  // namespace agents
