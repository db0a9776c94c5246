/*
 * Runs a thread that reads and discards an input descriptor, and requests a stop on closed_ once
 * that input ends or fails. Destruction wakes the same poll through an eventfd, and the thread
 * then leaves without requesting a stop.
 */
#include "google_auth/parent_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace google_auth {

std::unique_ptr<ParentWatch> ParentWatch::start(int fd) {
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return nullptr;
  try {
    return std::unique_ptr<ParentWatch>(new ParentWatch(fd, wake));
  } catch (const std::system_error&) {
    ::close(wake);
    return nullptr;
  }
}

ParentWatch::ParentWatch(int fd, int wake) : wake_(wake), thread_([this, fd] { watch(fd); }) {}

ParentWatch::~ParentWatch() {
  const uint64_t one = 1;
  // A failed write leaves the thread to end with the input; eventfd writes of 1 do not fail.
  (void)!::write(wake_, &one, sizeof one);
  // The join precedes the close because the thread polls wake_ until it returns.
  if (thread_.joinable()) thread_.join();
  ::close(wake_);
}

void ParentWatch::watch(int fd) {
  char sink[8192];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLNVAL) break;
    if (fds[0].revents == 0) continue;
    // A hang-up can be reported while data is still unread, so the end is taken from read itself.
    const ssize_t n = ::read(fd, sink, sizeof sink);
    if (n > 0) continue;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;
  }
  closed_.request_stop();
}

}  // namespace google_auth
