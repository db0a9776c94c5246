#pragma once
// A counting semaphore whose waits end on a stop request, and the permit that gives its slot back
// when it goes away. The task permits (three) and the desktop control slot (one) are both of it.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace agents {

class Semaphore;

// One slot of a semaphore, given back when the permit is destroyed or released. Movable only.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept : owner_(std::move(other.owner_)) {}
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }

  bool held() const { return owner_ != nullptr; }
  void release();

 private:
  friend class Semaphore;
  explicit Permit(std::shared_ptr<Semaphore> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<Semaphore> owner_;
};

class Semaphore : public std::enable_shared_from_this<Semaphore> {
 public:
  static std::shared_ptr<Semaphore> make(size_t permits);

  // A permit when one is free now; never waits.
  std::optional<Permit> try_acquire();
  // Waits for a permit; none when the stop is requested first.
  std::optional<Permit> acquire(std::stop_token stop);
  size_t available() const;

  explicit Semaphore(size_t permits) : free_(permits) {}

 private:
  friend class Permit;
  void give_back();

  mutable std::mutex mu_;
  std::condition_variable_any freed_;
  size_t free_;
};

}  // namespace agents
