/*
 * Keeps a mutex-guarded count of free slots; a permit takes one and shares ownership of the
 * semaphore until it gives the slot back.
 */
#include "agents/registry/permits.hpp"

namespace agents {

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Overwriting owner_ without this would lose the slot already held.
    release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

void Permit::release() {
  // Emptying owner_ first makes a repeated release do nothing.
  if (auto owner = std::move(owner_)) owner->give_back();
}

std::shared_ptr<Semaphore> Semaphore::make(size_t permits) {
  return std::make_shared<Semaphore>(permits);
}

std::optional<Permit> Semaphore::try_acquire() {
  std::lock_guard lock(mu_);
  if (free_ == 0) return std::nullopt;
  --free_;
  return Permit(shared_from_this());
}

std::optional<Permit> Semaphore::acquire(std::stop_token stop) {
  std::unique_lock lock(mu_);
  // Even after a stop request, a slot that is free is still taken.
  if (!freed_.wait(lock, stop, [&] { return free_ > 0; })) return std::nullopt;
  --free_;
  return Permit(shared_from_this());
}

size_t Semaphore::available() const {
  std::lock_guard lock(mu_);
  return free_;
}

void Semaphore::give_back() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace agents
