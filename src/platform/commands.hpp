#pragma once
// The command-line tools of the system, run by argument vector (never through a shell).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {

struct CommandRequest {
  std::vector<std::string> argv;  // argv[0] is the tool's absolute path
  std::chrono::milliseconds timeout{10'000};
  std::optional<std::string> input;  // standard input; none connects it to nothing
  bool capture_output = true;        // false connects standard output and error to nothing
  bool capture_error_output = true;  // false connects standard error alone to nothing
  // At most this many bytes of standard output are kept; what the tool writes beyond them is not
  // read, and its exit status still tells how it ended.
  size_t output_limit = SIZE_MAX;
  std::stop_token cancel;  // a stop request kills the tool
};

struct CommandResult {
  bool started = false;            // false: the tool could not be started
  std::optional<int> exit_status;  // none when it did not end by itself
  bool timed_out = false;          // killed at the time-out
  bool cancelled = false;          // killed on a stop request
  std::string output;
  std::string error_output;

  bool succeeded() const { return started && exit_status == 0; }
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Blocks until the tool ends, the time-out passes or a stop is requested; the tool never outlives
  // the call.
  virtual CommandResult run(const CommandRequest& request) = 0;
};

}  // namespace platform
