#pragma once
// An owned file descriptor: closed when dropped or reset, handed on by moving, never copied.

#include <utility>

namespace store {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor (if any) without looking at the outcome.
  void reset();
  // Closes the descriptor (if any) and tells how that went: 0 or errno. For writers, where a
  // failed close may be the first word that the data did not arrive.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace store
