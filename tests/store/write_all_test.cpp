#include "store/write_all.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "store/unique_fd.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

using testing_support::eventually;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

std::string pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 23);
  return out;
}

// Whether the thread sleeps in the kernel (for the writer below: blocked in write on a full pipe).
bool sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

std::atomic<int> g_signals{0};
void count_signal(int) {
  g_signals.fetch_add(1);
}

}  // namespace

TEST(WriteAll, ReportsTheErrnoOfTheFailedWrite) {
  TempDir dir;
  const auto path = dir / "read-only";
  testing_support::write_file(path, "");
  struct Case {
    const char* name;
    int fd;
    int error;
  } cases[] = {
      {"a full device", ::open("/dev/full", O_WRONLY | O_CLOEXEC), ENOSPC},
      {"a descriptor opened for reading", ::open(path.c_str(), O_RDONLY | O_CLOEXEC), EBADF},
      {"no descriptor", -1, EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store::UniqueFd held(c.fd);
    EXPECT_EQ(store::write_all(c.fd, "bytes"), c.error);
  }
  EXPECT_EQ(store::sync_fd(-1), EBADF);
}

TEST(WriteAll, WritesEveryByte) {
  TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{300000}}) {
    const auto path = dir / ("f" + std::to_string(size));
    store::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    const std::string bytes = pattern(size);
    EXPECT_EQ(store::write_all(file.get(), bytes), 0);
    EXPECT_EQ(store::sync_fd(file.get()), 0);
    EXPECT_EQ(read_file(path), bytes);
  }
}

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptedCalls) {
  // A full pipe blocks the writer. A signal (without SA_RESTART) then ends its write early: with
  // a short count when the call had moved bytes, with EINTR when it had moved none. The writer
  // meets both, in that order, and must still deliver every byte.
  struct sigaction action {};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  store::UniqueFd read_end(ends[0]), write_end(ends[1]);
  const int capacity = ::fcntl(write_end.get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes = pattern(static_cast<size_t>(capacity) * 3 + 17);

  std::atomic<pid_t> tid{0};
  std::atomic<bool> finished{false};
  int result = -1;
  std::thread writer([&] {
    tid = ::gettid();
    result = store::write_all(write_end.get(), bytes);
    write_end.reset();  // the reader below then meets the end of the pipe
    finished = true;
  });
  auto queued = [&] {
    int n = 0;
    ::ioctl(read_end.get(), FIONREAD, &n);
    return n;
  };
  // Failures below are not fatal: the pipe is drained in any case, so the writer always ends.
  EXPECT_TRUE(eventually([&] { return tid != 0 && queued() == capacity && sleeping(tid); }));
  for (int signals = 1; signals <= 2; ++signals) {
    // The first signal cuts a write that filled the pipe short; the second interrupts the next
    // write, which blocked before moving a byte.
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    EXPECT_TRUE(eventually([&] { return g_signals == signals; }));
    EXPECT_TRUE(eventually([&] { return finished || sleeping(tid); }));
  }

  std::string received;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0)
    received.append(buffer, static_cast<size_t>(n));
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}
