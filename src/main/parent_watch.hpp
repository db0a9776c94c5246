#pragma once
// The parent watch of the server mode: the desktop app has no stop command; it goes away by
// closing the runtime's standard input (or by dying, when the system closes it). And the input
// reader beneath it, which the shortcut watcher mode shares.

#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace main_entry {

// Reads an input on a thread of its own, handing each piece to `on_bytes` as it arrives, until
// the input ends (a read error counting as the end) or the reader is stopped. A thread blocked
// in read() could never be joined, so the thread waits in poll() on the input and on a wake pipe
// that stopping writes to. `on_finish(true)` runs at the end of the input, `on_finish(false)` when
// the reader was stopped first; exactly one of them, on the reader's thread, after the last
// piece. `held` (when given) is held from the first read to the end.
//
// Dropping the reader stops it and waits for its thread; not to be dropped from its own
// callbacks.
class InputReader {
 public:
  InputReader(int fd, std::function<void(std::string_view)> on_bytes,
              std::function<void(bool ended)> on_finish, std::mutex* held = nullptr);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

 private:
  int wake_[2] = {-1, -1};  // written to when the thread is asked to stop
  std::jthread thread_;
};

// Reads and discards standard input (`fd`) to its end, then calls `parent_closed` once, on the
// watch's thread. Dropping the watch before that ends it without the call.
class ParentWatch {
 public:
  explicit ParentWatch(std::function<void()> parent_closed, int fd = 0);

 private:
  InputReader reader_;
};

}  // namespace main_entry
