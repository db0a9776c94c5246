#pragma once
// The handle to the shared Chrome-bridge state. Every copy of the application state holds the same
// bridge; the state keeps the start-up error that the status route reports, the bound listener and
// the two files that closing the bridge removes.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace browser {

class BrowserBridge {
 public:
  // A new bridge: not listening, no error.
  BrowserBridge();

  // Records the start-up error of the listener (none after a successful set-up).
  void set_error(std::optional<std::string> message) const;
  std::optional<std::string> error() const;

  // Takes over the bound listener and the socket and rendezvous paths written at start-up.
  void adopt_listener(int listen_fd, std::filesystem::path socket_path,
                      std::filesystem::path rendezvous_path) const;
  bool listening() const;

  // Stops listening and removes the socket and rendezvous files recorded at start-up, ignoring
  // failures. Safe to call more than once.
  void close() const;

 private:
  struct State {
    std::mutex mutex;
    std::optional<std::string> error;
    int listen_fd = -1;
    std::optional<std::filesystem::path> socket_path;
    std::optional<std::filesystem::path> rendezvous_path;
  };
  std::shared_ptr<State> state_;
};

}  // namespace browser
