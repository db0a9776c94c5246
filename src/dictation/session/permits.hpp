#pragma once
// A pool of permits that limits how many transcriptions run at once. Waiters are served in the
// order in which they asked, and a waiter whose stop is requested leaves the queue at once, so an
// aborted part never holds or blocks a permit.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace dictation::session {

class Permits {
 public:
  // One permit held; given back when dropped. The pool must outlive it.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release();

   private:
    friend class Permits;
    explicit Permit(Permits* pool) : pool_(pool) {}
    Permits* pool_;
  };

  explicit Permits(size_t count) : available_(count) {}
  Permits(const Permits&) = delete;
  Permits& operator=(const Permits&) = delete;

  // Waits for a permit, behind those who asked earlier; none when `stop` was requested first.
  std::optional<Permit> acquire(std::stop_token stop = {});

  size_t available() const;
  // How many are waiting for a permit.
  size_t waiting() const;

 private:
  void give_back();

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  size_t available_;
  uint64_t next_ticket_ = 0;
  std::deque<uint64_t> queue_;
};

}  // namespace dictation::session
