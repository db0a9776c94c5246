#pragma once
// A pool of permits that limits how many pieces of work run at once. Waiters are served in the
// order in which they asked, nobody takes a permit past someone already waiting for one, and a
// waiter whose stop is requested leaves the line at once, so work that was called off never
// holds or blocks a permit. A permit gives its slot back when it goes away.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace models {

class PermitPool;

// One slot of a pool, given back when the permit is destroyed or released; it keeps its pool
// alive until then. Movable only.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }

  bool held() const { return pool_ != nullptr; }
  void release();

 private:
  friend class PermitPool;
  explicit Permit(std::shared_ptr<PermitPool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<PermitPool> pool_;
};

class PermitPool : public std::enable_shared_from_this<PermitPool> {
  struct Made {};

 public:
  static std::shared_ptr<PermitPool> make(size_t permits);
  PermitPool(Made, size_t permits) : available_(permits) {}
  PermitPool(const PermitPool&) = delete;
  PermitPool& operator=(const PermitPool&) = delete;

  // A permit when one is free now and nobody is waiting for one; never waits.
  std::optional<Permit> try_acquire();
  // Waits for a permit, behind those who asked earlier; none when `stop` was requested first.
  std::optional<Permit> acquire(std::stop_token stop = {});

  size_t available() const;
  // How many are waiting for a permit.
  size_t waiting() const;

 private:
  friend class Permit;
  void give_back();

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  size_t available_;
  uint64_t next_ticket_ = 0;
  std::deque<uint64_t> line_;
};

}  // namespace models
