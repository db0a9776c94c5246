#pragma once
// The watch on the desktop app: it holds the sign-in mode's standard input open for as long as it
// wants the answer, and closing it (or dying) abandons the operation. The watch reads the input
// after the request line into nothing until it ends, then signals.

#include <memory>
#include <stop_token>
#include <thread>

namespace google_auth {

class ParentWatch {
 public:
  // Starts the watch on `fd` on a thread of its own; none when the thread cannot be started.
  static std::unique_ptr<ParentWatch> start(int fd);
  // Wakes the watch and waits for its thread: a thread blocked in read() could never be joined,
  // so it waits in poll() on the input and on a wake descriptor.
  ~ParentWatch();
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;

  // Requested once the input has ended (a read error other than an interruption counts as the
  // end). Operations take it as their stop token.
  std::stop_token closed() const { return closed_.get_token(); }

 private:
  ParentWatch(int fd, int wake);
  void watch(int fd);

  std::stop_source closed_;
  int wake_ = -1;
  std::jthread thread_;
};

}  // namespace google_auth
