/*
 * Each blocking read or write alternates between wait_for, which polls the descriptor together
 * with the wake one, and a single system call in read_once or write_once. An empty optional from
 * that call means nothing moved, and the loop polls again. The polled variants try the call first
 * and fall back to the same loop. A wait that ends early comes out as Io, so callers cannot tell a
 * stop or a deadline from a real error.
 */
#include "browser/fd_stream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace browser {

namespace {

// A pipe is ready for writing when at least this much fits, so a write of no more never blocks.
constexpr size_t kPipeChunk = 4096;

}  // namespace

Wake::Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wake::~Wake() {
  if (fd_ >= 0) ::close(fd_);
}

void Wake::signal() const {
  if (fd_ < 0) return;
  // An eventfd takes an 8-byte integer and adds it to its counter; poll reports it readable while
  // the counter is above zero.
  const uint64_t one = 1;
  // Only ever written, never read: it stays readable for every poll from now on.
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

// The stop token and the watch do not interrupt poll; they are checked on each pass, so one tick
// bounds how late they are noticed.
bool FdStream::wait_for(short events) {
  for (;;) {
    if (stop_.stop_requested()) return false;
    if (wanted_ && !wanted_()) return false;
    int timeout = static_cast<int>(tick_.count());
    if (deadline_) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired. With a 250 ms tick,
      // 3000 ms left polls for 250 and 90 ms left polls for 90.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(std::min<long long>(timeout, left.count()));
    }
    pollfd fds[2] = {{fd_, events, 0}, {wake_ ? wake_->fd() : -1, POLLIN, 0}};
    const int n = ::poll(fds, wake_ ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Checked before the stream's own descriptor, so a wake-up wins even when data is ready.
    if (wake_ && (fds[1].revents & POLLIN)) return false;
    // An error or hang-up is left to the read or write to report.
    if (fds[0].revents != 0) return true;
  }
}

std::optional<std::expected<size_t, frame::StreamFailure>> FdStream::read_once(
    std::span<std::byte> into) {
  const ssize_t n = socket_ ? ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT)
                            : ::read(fd_, into.data(), into.size());
  // Zero from a read is passed on as a success; it is how the end of the stream reaches the
  // caller.
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
  // A reset peer counts as an ended stream, which lets the frame reader treat it as a clean end
  // between frames.
  if (errno == ECONNRESET) return std::unexpected(frame::StreamFailure::UnexpectedEnd);
  return std::unexpected(frame::StreamFailure::Io);
}

std::optional<std::expected<size_t, frame::StreamFailure>> FdStream::write_once(
    std::span<const std::byte> bytes) {
  const ssize_t n = socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                            : ::write(fd_, bytes.data(), std::min(bytes.size(), kPipeChunk));
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
  return std::unexpected(frame::StreamFailure::Io);
}

std::expected<size_t, frame::StreamFailure> FdStream::read_some(std::span<std::byte> into) {
  if (into.empty()) return size_t{0};
  for (;;) {
    if (!wait_for(POLLIN)) return std::unexpected(frame::StreamFailure::Io);
    if (auto n = read_once(into)) return *n;
  }
}

std::expected<size_t, frame::StreamFailure> FdStream::write_some(std::span<const std::byte> bytes) {
  if (bytes.empty()) return size_t{0};
  for (;;) {
    if (!wait_for(POLLOUT)) return std::unexpected(frame::StreamFailure::Io);
    if (auto n = write_once(bytes)) return *n;
  }
}

std::expected<size_t, frame::StreamFailure> FdStream::read_polled(std::span<std::byte> into) {
  if (into.empty()) return size_t{0};
  // This first attempt consults neither the stop, the wake-up nor the deadline; they apply only
  // once it has to wait.
  if (auto n = read_once(into)) return *n;
  return read_some(into);
}

std::expected<size_t, frame::StreamFailure> FdStream::write_polled(
    std::span<const std::byte> bytes) {
  if (bytes.empty()) return size_t{0};
  if (auto n = write_once(bytes)) return *n;
  return write_some(bytes);
}

}  // namespace browser
