#pragma once
// The one-shot channel through which a waiting door receives its decision. The sender lives in
// the door's record, so whoever takes the record out of the list owns the sender and a decision
// is delivered at most once; a sender dropped without sending closes the channel.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "oneway/door/decision.hpp"

namespace oneway::door {

class Channel {
 public:
  struct Received {
    std::optional<Decision> decision;  // none with `closed`: the sender went without a word
    bool closed = false;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    void send(Decision d);

   private:
    std::shared_ptr<Channel> channel_;
  };

  // A channel and the sender of it.
  static std::pair<std::shared_ptr<Channel>, Sender> make();

  // What arrived, or nothing yet.
  Received peek() const;
  // Waits until something arrives, the stop is requested or the time passes.
  void wait_until(std::stop_token stop, std::chrono::steady_clock::time_point until) const;

 private:
  void deliver(std::optional<Decision> d);

  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  Received received_;
};

}  // namespace oneway::door
