/*
 * Checks that a descriptor's owner closes it once and on time, by asking the kernel whether the
 * raw number is still open. Each test keeps that number beside the owner to probe it after a move,
 * reset or scope end. The probes need nothing else to open a descriptor in between, since a freed
 * number can be reused.
 */
#include "store/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

TEST(UniqueFd, ClosesExactlyOnceWhateverHoldsIt) {
  const int raw = open_null();
  ASSERT_GE(raw, 0);
  {
    store::UniqueFd first(raw);
    store::UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    {
      store::UniqueFd dropped = std::move(first);  // holds nothing: closes nothing
    }
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, AssigningClosesTheDescriptorItHeld) {
  const int a = open_null();
  const int b = open_null();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  store::UniqueFd held(a);
  // The temporary gives up b in the move, so its destruction here leaves b open.
  held = store::UniqueFd(b);
  EXPECT_FALSE(is_open(a));
  EXPECT_TRUE(is_open(b));
  EXPECT_EQ(held.get(), b);
  held.reset();
  EXPECT_FALSE(held.valid());
  EXPECT_FALSE(is_open(b));
}

TEST(UniqueFd, CloseReportsItsError) {
  store::UniqueFd file(open_null());
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(file.close(), 0);
  EXPECT_FALSE(file.valid());
  EXPECT_EQ(file.close(), 0);  // nothing left to close

  const int raw = open_null();
  store::UniqueFd stale(raw);
  ASSERT_EQ(::close(raw), 0);  // closed behind its back
  EXPECT_EQ(stale.close(), EBADF);
}
