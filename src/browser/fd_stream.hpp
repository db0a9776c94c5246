#pragma once
// A byte stream over a file descriptor (a Unix socket, standard input or output) whose reads and
// writes wait in poll, never in the system call itself, so each wait also ends on a wake-up
// descriptor, a stop token, a deadline, or a periodic check that says the stream is no longer
// wanted. A thread blocked on such a stream can therefore always be stopped and joined.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include "browser/frame.hpp"

namespace browser {

// A descriptor that becomes readable once, and stays so, when everything waiting on it must end.
class Wake {
 public:
  Wake();
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;
  void signal() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class FdStream : public frame::ByteStream {
 public:
  using Clock = std::chrono::steady_clock;

  // `socket`: reads and writes use recv/send without waiting and without SIGPIPE; otherwise
  // read/write in pieces that poll said fit.
  FdStream(int fd, bool socket) : fd_(fd), socket_(socket) {}

  void set_wake(const Wake* wake) { wake_ = wake; }
  void set_stop(std::stop_token stop) { stop_ = std::move(stop); }
  void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  // Asked at least every `tick` while a read or write waits; false ends the wait as a failure.
  void set_watch(std::chrono::milliseconds tick, std::function<bool()> wanted) {
    tick_ = tick;
    wanted_ = std::move(wanted);
  }

  std::expected<size_t, frame::StreamFailure> read_some(std::span<std::byte> into) override;
  std::expected<size_t, frame::StreamFailure> write_some(std::span<const std::byte> bytes) override;

  // One read or write made at once, for a caller whose own poll has just said the descriptor is
  // ready: the stream's poll before it would only say so again. One that finds nothing to take or
  // no room after all waits as `read_some` and `write_some` do. A descriptor that is no socket
  // blocks in the call when it is not ready, so it is read or written so only after that poll.
  std::expected<size_t, frame::StreamFailure> read_polled(std::span<std::byte> into);
  std::expected<size_t, frame::StreamFailure> write_polled(std::span<const std::byte> bytes);

  int fd() const { return fd_; }

 private:
  // Waits until the descriptor is ready for `events`; false when the wait must end.
  bool wait_for(short events);
  // One call of read or write: how many bytes, a failure, or none when it must wait and retry.
  std::optional<std::expected<size_t, frame::StreamFailure>> read_once(std::span<std::byte> into);
  std::optional<std::expected<size_t, frame::StreamFailure>> write_once(
      std::span<const std::byte> bytes);

  int fd_;
  bool socket_;
  const Wake* wake_ = nullptr;
  std::stop_token stop_;
  std::optional<Clock::time_point> deadline_;
  std::chrono::milliseconds tick_{250};
  std::function<bool()> wanted_;
};

}  // namespace browser
