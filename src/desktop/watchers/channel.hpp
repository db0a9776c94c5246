#pragma once
// The channels between the watcher threads and the loop of the watcher mode. A sender never has to
// wait unless it asks to (`send`); `try_send` answers at once when the channel is full or closed,
// which is what an event-tap callback needs. A reader that serves several channels attaches one
// `Wakeup` to all of them and sleeps on it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace desktop::hotkeys {

using SteadyClock = std::chrono::steady_clock;

// Counts the changes of the channels one reader serves, so that the reader can look at all of them
// and then sleep until one changed after it looked.
class Wakeup {
 public:
  uint64_t generation() const {
    std::lock_guard lock(m_);
    return generation_;
  }

  void ping() {
    {
      std::lock_guard lock(m_);
      ++generation_;
    }
    cv_.notify_all();
  }

  // Until a change after `seen`, or the deadline.
  void wait_until(uint64_t seen, SteadyClock::time_point deadline) {
    std::unique_lock lock(m_);
    cv_.wait_until(lock, deadline, [&] { return generation_ != seen; });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable_any cv_;
  uint64_t generation_ = 0;
};

template <class T>
class Channel {
 public:
  // A capacity of 0 leaves the channel unbounded.
  explicit Channel(size_t capacity) : capacity_(capacity) {}

  enum class Sent { ok, full, closed };
  enum class Got { value, timeout, closed, stopped };

  Sent try_send(T value) {
    {
      std::lock_guard lock(m_);
      if (closed_) return Sent::closed;
      if (capacity_ != 0 && items_.size() >= capacity_) return Sent::full;
      items_.push_back(std::move(value));
    }
    changed();
    return Sent::ok;
  }

  // Waits while the channel is full; false when it closed or the stop was asked for first.
  bool send(T value, std::stop_token stop) {
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, stop, [&] { return closed_ || capacity_ == 0 || items_.size() < capacity_; });
      if (closed_ || stop.stop_requested()) return false;
      items_.push_back(std::move(value));
    }
    changed();
    return true;
  }

  std::optional<T> try_receive() {
    std::optional<T> out;
    {
      std::lock_guard lock(m_);
      if (items_.empty()) return std::nullopt;
      out = std::move(items_.front());
      items_.pop_front();
    }
    cv_.notify_all();  // room for a waiting sender
    return out;
  }

  // Waits for a value until the deadline; a closed channel still hands out what it holds.
  Got receive_until(T& out, SteadyClock::time_point deadline, std::stop_token stop) {
    std::unique_lock lock(m_);
    bool ready = cv_.wait_until(lock, stop, deadline, [&] { return closed_ || !items_.empty(); });
    if (!items_.empty()) {
      out = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      cv_.notify_all();
      return Got::value;
    }
    if (closed_) return Got::closed;
    if (stop.stop_requested()) return Got::stopped;
    (void)ready;
    return Got::timeout;
  }

  bool closed() const {
    std::lock_guard lock(m_);
    return closed_;
  }

  // Closed, and nothing left to hand out.
  bool ended() const {
    std::lock_guard lock(m_);
    return closed_ && items_.empty();
  }

  void close() {
    {
      std::lock_guard lock(m_);
      if (closed_) return;
      closed_ = true;
    }
    changed();
  }

  // Pinged at every send and at the close; pinged at once when something is already there.
  void attach(std::shared_ptr<Wakeup> wakeup) {
    bool pending = false;
    {
      std::lock_guard lock(m_);
      wakeup_ = std::move(wakeup);
      pending = closed_ || !items_.empty();
    }
    if (pending) changed();
  }

 private:
  void changed() {
    std::shared_ptr<Wakeup> wakeup;
    {
      std::lock_guard lock(m_);
      wakeup = wakeup_;
    }
    cv_.notify_all();
    if (wakeup) wakeup->ping();
  }

  mutable std::mutex m_;
  std::condition_variable_any cv_;
  std::deque<T> items_;
  size_t capacity_;
  bool closed_ = false;
  std::shared_ptr<Wakeup> wakeup_;
};

}  // namespace desktop::hotkeys
