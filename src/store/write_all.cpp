/*
 * Repeats write and fsync until the work is done or an error other than an interruption ends it.
 */
#include "store/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace store {

int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // After 3 of 10 bytes are taken, the next call starts at offset 3 with 7 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace store
