/*
 * Starts a program with three pipes in place of its standard streams and lets a test talk to it
 * under deadlines. The constructor builds the pipes, environment and argument list, then spawns; a
 * failure there leaves `pid_` at -1. `read_line` and `read_bytes` share `out_buffer_`, so bytes
 * one of them read too far are still there for the other. `wait` reaps the child once and keeps
 * its status, which the destructor looks at to decide whether there is still a process to kill.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// Resetting to -1 makes a second close do nothing, so `close_stdin` followed by the destructor
// can't close a descriptor number that has since been reused.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for input on `fd` until the deadline; false on timeout.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions of a millisecond, so a deadline just reached gives 0 and still
    // polls once without blocking.
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    // A hang-up also counts as ready; the read that follows then returns 0, which is how callers
    // learn of the end of input.
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Waits for input on `fd` and appends what one read gives to `buffer`; false at the end of input,
// on an error or at the deadline (a read cut short by a signal appends nothing and is no failure).
bool read_chunk(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  if (fd < 0 || !wait_readable(fd, deadline)) return false;
  char chunk[4096];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

}  // namespace

Child::Child(const std::string& program, ChildOptions options) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps only descriptors 0, 1
  // and 2 of these pipes.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" is the name "A" with the value "b=c".
    if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = entry.substr(eq + 1);
  }
  for (auto& [name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> env_text;
  for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // The pointers are taken only once `env_text` is complete, since growing it could move the
  // strings they point into. `argv` below follows the same order.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Done before the spawn so that the child never has a reader. `out_` then becomes -1, and stdout
  // reads fail at once.
  if (options.stdout_closed) close_fd(out[0]);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has dropped its copies of the child's ends by now; while it held a writing end,
  // stdout and stderr would never reach end of input.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so that it doesn't stay behind as a zombie.
    wait(std::chrono::seconds(5));
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

// One write may take only part of the bytes, so it loops until none are left. It blocks while the
// pipe is full, and returns false once stdin has been closed.
bool Child::write_stdin(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Child::close_stdin() {
  close_fd(in_);
}

// With "a\nb" buffered it returns "a" and keeps "b". An unfinished line stays in the buffer when
// this returns none.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
      std::string line = out_buffer_.substr(0, nl);
      out_buffer_.erase(0, nl + 1);
      return line;
    }
    if (!read_chunk(out_, out_buffer_, deadline)) return std::nullopt;
  }
}

std::optional<std::string> Child::read_bytes(size_t count, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_buffer_.size() < count) {
    if (!read_chunk(out_, out_buffer_, deadline)) return std::nullopt;
  }
  std::string bytes = out_buffer_.substr(0, count);
  out_buffer_.erase(0, count);
  return bytes;
}

std::string Child::read_stderr(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  // The deadline covers the whole loop, not each read; when it passes, the text gathered so far is
  // returned.
  while (err_ >= 0 && wait_readable(err_, deadline)) {
    char chunk[4096];
    ssize_t n = ::read(err_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

void Child::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Polls without blocking, because waitpid takes no timeout. Even a zero timeout checks once, and
// after a success the stored status answers, as a reaped child can't be waited for again.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    pid_t rc = ::waitpid(pid_, &raw, WNOHANG);
    if (rc == pid_) {
      // An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (rc < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testing_support
