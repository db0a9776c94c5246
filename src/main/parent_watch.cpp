#include "main/parent_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "main/startup.hpp"

namespace main_entry {

namespace {

// Without a wake pipe the thread looks at its stop token this often instead.
constexpr int kPollSliceMs = 100;

// Reads `fd` until its end or a stop; true at the end of the input.
bool read_until_end(int fd, int wake, const std::stop_token& stop,
                    const std::function<void(std::string_view)>& on_bytes) {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int ready = ::poll(fds, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : kPollSliceMs);
    if (stop.stop_requested()) return false;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;
    if (ready == 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return true;  // the end of the input, or a read error
    if (on_bytes) on_bytes(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

}  // namespace

InputReader::InputReader(int fd, std::function<void(std::string_view)> on_bytes,
                         std::function<void(bool ended)> on_finish, std::mutex* held) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ =
      std::jthread([fd, wake = wake_[0], write_end = wake_[1], held, on_bytes = std::move(on_bytes),
                    on_finish = std::move(on_finish)](std::stop_token stop) {
        std::stop_callback on_stop(stop, [write_end] {
          if (write_end >= 0) (void)!::write(write_end, "x", 1);
        });
        bool ended = false;
        {
          std::optional<std::lock_guard<std::mutex>> lock;
          if (held) lock.emplace(*held);
          ended = read_until_end(fd, wake, stop, on_bytes);
        }
        if (on_finish) on_finish(ended);
      });
}

InputReader::~InputReader() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

ParentWatch::ParentWatch(std::function<void()> parent_closed, int fd)
    : reader_(
          fd, nullptr,
          [parent_closed = std::move(parent_closed)](bool ended) {
            if (ended && parent_closed) parent_closed();
          },
          &stdin_mutex()) {}

}  // namespace main_entry
