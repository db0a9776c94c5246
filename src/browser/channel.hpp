#pragma once
// A bounded queue between threads. Senders either offer a value without waiting (a full queue
// refuses it) or wait for room; the receiver takes values in order and learns when every sender
// is done. Closing the sending side lets the receiver drain what is queued; closing the
// receiving side makes every later send fail. Every wait ends on a stop token.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace browser {

template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}

  // Queues the value unless the queue is full or closed.
  bool try_send(T value) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || receiver_gone_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(value));
    }
    changed();
    return true;
  }

  // Waits for room; false when the queue closed or the stop came first.
  bool send(T value, std::stop_token stop) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, stop, [&] { return closed_ || receiver_gone_ || items_.size() < capacity_; });
      if (closed_ || receiver_gone_ || stop.stop_requested()) return false;
      items_.push_back(std::move(value));
    }
    changed();
    return true;
  }

  // The next value without waiting; none when there is none, with `ended` set once the queue is
  // closed and empty.
  std::optional<T> try_take(bool& ended) {
    std::optional<T> out;
    {
      std::lock_guard lock(mu_);
      ended = false;
      if (items_.empty()) {
        ended = closed_ || receiver_gone_;
        return std::nullopt;
      }
      out = std::move(items_.front());
      items_.pop_front();
    }
    changed();
    return out;
  }

  // Waits for the next value; none when the queue is closed and empty, or on the stop.
  std::optional<T> take(std::stop_token stop) {
    std::optional<T> out;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, stop, [&] { return !items_.empty() || closed_ || receiver_gone_; });
      if (items_.empty()) return std::nullopt;
      out = std::move(items_.front());
      items_.pop_front();
    }
    changed();
    return out;
  }

  // No more values will be sent; those queued can still be taken.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    changed();
  }
  // The receiver is gone: queued values are dropped and sends fail.
  void close_receiver() {
    {
      std::lock_guard lock(mu_);
      receiver_gone_ = true;
      items_.clear();
    }
    changed();
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  void changed() { cv_.notify_all(); }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<T> items_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

// The sending end that closes the channel when it goes.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { release(); }

  bool try_send(T value) const { return channel_ && channel_->try_send(std::move(value)); }

 private:
  void release() {
    if (channel_) channel_->close();
    channel_.reset();
  }
  std::shared_ptr<Channel<T>> channel_;
};

}  // namespace browser
