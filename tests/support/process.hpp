#pragma once
// A child process with pipes on its standard input, output and error, as the desktop app starts
// the runtime. Waits are bounded: every read and wait takes a timeout.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct ChildOptions {
  std::vector<std::string> args;  // after the program name
  // Variables to set (a value) or remove (none), over the test's own environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Close the reading end of the child's stdout before it starts, so its writes fail.
  bool stdout_closed = false;
};

class Child {
 public:
  // Starts `program`; check `started()`.
  Child(const std::string& program, ChildOptions options = {});
  ~Child();  // kills a child that is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool write_stdin(std::string_view bytes);
  void close_stdin();
  // One line of stdout without its newline; none on timeout or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Exactly `count` bytes of stdout; none on timeout or an earlier end of output.
  std::optional<std::string> read_bytes(size_t count, std::chrono::milliseconds timeout);
  // Everything on stderr until it closes (or the timeout).
  std::string read_stderr(std::chrono::milliseconds timeout);
  void signal(int sig) const;
  // The exit status (or 128 + signal number); none while still running after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buffer_;
  std::optional<int> status_;
};

}  // namespace testing_support
