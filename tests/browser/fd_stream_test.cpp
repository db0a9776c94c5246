// A stream over a socket read and written at once, as the host relay does once its poll said
// the socket is ready: what is there is taken at once, and a socket that turns out to have
// nothing to take or no room waits as the stream's other reads and writes do, to the deadline,
// rather than reading as the end of the stream or as a write that took nothing.

#include "browser/fd_stream.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using browser::FdStream;
using browser::frame::StreamFailure;

struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~Pair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
};

TEST(FdStream, PolledReadsAndWritesTakeWhatIsThereAndOtherwiseWait) {
  Pair pair;
  FdStream near(pair.fd[0], true);
  FdStream far(pair.fd[1], true);
  const auto soon = [] { return FdStream::Clock::now() + std::chrono::milliseconds(20); };

  const std::string hello = "hello";
  ASSERT_EQ(far.write_polled(std::as_bytes(std::span(hello))), hello.size());
  std::vector<std::byte> into(16);
  ASSERT_EQ(near.read_polled(into), hello.size());
  EXPECT_EQ(std::memcmp(into.data(), hello.data(), hello.size()), 0);

  near.set_deadline(soon());
  const auto nothing = near.read_polled(into);
  ASSERT_FALSE(nothing) << "nothing there reads as " << *nothing << " bytes";
  EXPECT_EQ(nothing.error(), StreamFailure::Io);

  // Until the socket's buffer is full, then the write waits for room to the deadline.
  far.set_deadline(soon());
  const std::vector<std::byte> chunk(65'536);
  std::expected<size_t, StreamFailure> wrote;
  for (int i = 0; i < 1'000 && (wrote = far.write_polled(chunk)); ++i)
    ASSERT_GT(*wrote, 0u) << "a write that took nothing";
  ASSERT_FALSE(wrote) << "the socket's buffer never filled";
  EXPECT_EQ(wrote.error(), StreamFailure::Io);

  ::shutdown(pair.fd[1], SHUT_WR);
  near.set_deadline(soon());
  std::vector<std::byte> rest(65'536);
  for (;;) {
    auto n = near.read_polled(rest);
    ASSERT_TRUE(n);
    if (*n == 0) break;  // the end, once everything written has been taken
  }
}

}  // namespace
