#include "browser/bridge.hpp"

#include <unistd.h>

namespace browser {

BrowserBridge::BrowserBridge() : state_(std::make_shared<State>()) {}

void BrowserBridge::set_error(std::optional<std::string> message) const {
  std::lock_guard lock(state_->mutex);
  state_->error = std::move(message);
}

std::optional<std::string> BrowserBridge::error() const {
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

void BrowserBridge::adopt_listener(int listen_fd, std::filesystem::path socket_path,
                                   std::filesystem::path rendezvous_path) const {
  std::lock_guard lock(state_->mutex);
  if (state_->listen_fd >= 0) ::close(state_->listen_fd);
  state_->listen_fd = listen_fd;
  state_->socket_path = std::move(socket_path);
  state_->rendezvous_path = std::move(rendezvous_path);
}

bool BrowserBridge::listening() const {
  std::lock_guard lock(state_->mutex);
  return state_->listen_fd >= 0;
}

void BrowserBridge::close() const {
  std::lock_guard lock(state_->mutex);
  if (state_->listen_fd >= 0) {
    ::close(state_->listen_fd);
    state_->listen_fd = -1;
  }
  std::error_code ignored;
  if (state_->socket_path) std::filesystem::remove(*state_->socket_path, ignored);
  if (state_->rendezvous_path) std::filesystem::remove(*state_->rendezvous_path, ignored);
  state_->socket_path.reset();
  state_->rendezvous_path.reset();
}

}  // namespace browser
