#include "main/parent_watch.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "main/startup.hpp"

namespace main_entry {

void watch_parent(std::function<void()> parent_closed, int fd) {
  std::thread([parent_closed = std::move(parent_closed), fd] {
    {
      std::lock_guard lock(stdin_mutex());
      char chunk[4096];
      for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
      }
    }
    parent_closed();
  }).detach();
}

}  // namespace main_entry
