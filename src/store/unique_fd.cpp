/*
 * Both ways of closing leave -1 behind, so a repeated call does nothing.
 */
#include "store/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace store {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Given up before the call, so a failed close is never repeated on a number that may be in use
  // again.
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace store
