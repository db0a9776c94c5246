#include "dictation/session/permits.hpp"

#include <algorithm>
#include <utility>

namespace dictation::session {

Permits::Permit& Permits::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::exchange(other.pool_, nullptr);
  }
  return *this;
}

void Permits::Permit::release() {
  if (Permits* pool = std::exchange(pool_, nullptr)) pool->give_back();
}

std::optional<Permits::Permit> Permits::acquire(std::stop_token stop) {
  std::unique_lock lock(mu_);
  const uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  const bool served =
      cv_.wait(lock, stop, [&] { return available_ > 0 && queue_.front() == ticket; });
  if (!served) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    // The one behind may now be first in line.
    cv_.notify_all();
    return std::nullopt;
  }
  queue_.pop_front();
  --available_;
  // A second free permit goes to the next in line without waiting for another release.
  cv_.notify_all();
  return Permit(this);
}

size_t Permits::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

size_t Permits::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void Permits::give_back() {
  {
    std::lock_guard lock(mu_);
    ++available_;
  }
  cv_.notify_all();
}

}  // namespace dictation::session
