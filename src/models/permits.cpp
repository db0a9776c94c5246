/*
 * Hands out slots counted under one mutex, with a queue of tickets for arrival order. `acquire`
 * sleeps until its ticket is in front and a slot is free. The returned Permit calls `give_back` on
 * release, which wakes the sleepers.
 */
#include "models/permits.hpp"

#include <algorithm>

namespace models {

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::exchange(other.pool_, nullptr);
  }
  return *this;
}

void Permit::release() {
  // Emptying the member first makes a second release do nothing; the local pointer keeps the pool
  // alive until `give_back` returns.
  if (auto pool = std::exchange(pool_, nullptr)) pool->give_back();
}

std::shared_ptr<PermitPool> PermitPool::make(size_t permits) {
  return std::make_shared<PermitPool>(Made{}, permits);
}

std::optional<Permit> PermitPool::try_acquire() {
  std::lock_guard lock(mu_);
  if (available_ == 0 || !line_.empty()) return std::nullopt;
  --available_;
  return Permit(shared_from_this());
}

std::optional<Permit> PermitPool::acquire(std::stop_token stop) {
  std::unique_lock lock(mu_);
  const uint64_t ticket = next_ticket_++;
  line_.push_back(ticket);
  // The wait returns the condition's own value, so a slot ready for the front ticket is taken even
  // when stop was requested.
  const bool served =
      cv_.wait(lock, stop, [&] { return available_ > 0 && line_.front() == ticket; });
  if (!served) {
    line_.erase(std::find(line_.begin(), line_.end(), ticket));
    // The one behind may now be first in line.
    cv_.notify_all();
    return std::nullopt;
  }
  line_.pop_front();
  --available_;
  // A second free permit goes to the next in line without waiting for another release.
  cv_.notify_all();
  return Permit(shared_from_this());
}

size_t PermitPool::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

size_t PermitPool::waiting() const {
  std::lock_guard lock(mu_);
  return line_.size();
}

void PermitPool::give_back() {
  {
    std::lock_guard lock(mu_);
    ++available_;
  }
  // Waking just one sleeper could pick a ticket that is not in front, and the slot would stay
  // free.
  cv_.notify_all();
}

}  // namespace models
