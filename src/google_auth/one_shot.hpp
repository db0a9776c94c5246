#pragma once
// A one-time channel between two threads: one value at most goes from the sender to the
// receiver. Either side may go away first; the other then learns it (a closed channel for the
// receiver, a failed send for the sender), which is how the sign-in and its callback server tell
// each other that one of them stopped waiting.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace google_auth {

template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

namespace one_shot_detail {
template <class T>
struct State {
  std::mutex mu;
  std::condition_variable_any changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot();

template <class T>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&& other) noexcept : state_(std::move(other.state_)) {}
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { close(); }

  // Hands the value over; false (and the value dropped) when the receiver is gone. The sender is
  // used up either way.
  bool send(T value) {
    auto state = std::move(state_);
    if (!state) return false;
    std::lock_guard lock(state->mu);
    state->sender_gone = true;
    state->changed.notify_all();
    if (state->receiver_gone) return false;
    state->value.emplace(std::move(value));
    return true;
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot<T>();
  explicit OneShotSender(std::shared_ptr<one_shot_detail::State<T>> state)
      : state_(std::move(state)) {}

  void close() {
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mu);
    state->sender_gone = true;
    state->changed.notify_all();
  }

  std::shared_ptr<one_shot_detail::State<T>> state_;
};

enum class OneShotEnd { closed, timed_out, stopped };

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver(OneShotReceiver&& other) noexcept : state_(std::move(other.state_)) {}
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    // A value sent but never taken goes with the receiver, so that what it holds (a waiting
    // browser's page sender, say) is released now rather than with the last handle; it is
    // dropped outside the lock, as dropping it may close another channel.
    std::optional<T> dropped;
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
    dropped.swap(state_->value);
  }

  // Waits for the value until `deadline`, or until `stop` is requested. The value, or why there
  // is none: the sender went away without sending, the deadline passed, or a stop came first.
  std::expected<T, OneShotEnd> wait(
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
      std::stop_token stop = {}) {
    std::unique_lock lock(state_->mu);
    const auto ready = [this] { return state_->value.has_value() || state_->sender_gone; };
    const bool done = deadline == std::chrono::steady_clock::time_point::max()
                          ? state_->changed.wait(lock, stop, ready)
                          : state_->changed.wait_until(lock, stop, deadline, ready);
    if (state_->value) {
      T value = std::move(*state_->value);
      state_->value.reset();
      return value;
    }
    if (done) return std::unexpected(OneShotEnd::closed);
    if (stop.stop_requested()) return std::unexpected(OneShotEnd::stopped);
    return std::unexpected(OneShotEnd::timed_out);
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot<T>();
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::State<T>> state)
      : state_(std::move(state)) {}

  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
  auto state = std::make_shared<one_shot_detail::State<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace google_auth
