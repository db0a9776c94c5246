/*
 * Hands one decision from a sender to a polling waiter: the first delivery, be it a decision or
 * the empty one of a dropped sender, closes the channel under `mu_` and wakes the waiters, and
 * later ones are ignored.
 */
#include "oneway/door/channel.hpp"

namespace oneway::door {

Channel::Sender& Channel::Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    // Overwriting the pointer alone would leave the old channel's waiter without any word that its
    // sender is gone.
    if (channel_) channel_->deliver(std::nullopt);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Channel::Sender::~Sender() {
  if (channel_) channel_->deliver(std::nullopt);
}

void Channel::Sender::send(Decision d) {
  if (!channel_) return;
  channel_->deliver(d);
  // Lets go of the channel, so the destructor has nothing left to deliver.
  channel_.reset();
}

std::pair<std::shared_ptr<Channel>, Channel::Sender> Channel::make() {
  auto channel = std::make_shared<Channel>();
  return {channel, Sender(channel)};
}

Channel::Received Channel::peek() const {
  std::lock_guard lock(mu_);
  return received_;
}

void Channel::wait_until(std::stop_token stop, std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, stop, until, [&] { return received_.closed; });
}

void Channel::deliver(std::optional<Decision> d) {
  {
    std::lock_guard lock(mu_);
    if (received_.closed) return;
    received_ = {d, true};
  }
  cv_.notify_all();
}

}  // namespace oneway::door
