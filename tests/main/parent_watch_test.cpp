// The input reader under the parent watch, on a pipe in place of standard input: it sees the end
// of the input, hands the bytes over in order, and can always be stopped and waited for while the
// input stays open, which a thread blocked in read() could not.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>

#include "main/parent_watch.hpp"
#include "main/startup.hpp"

namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int read_end() const { return fds_[0]; }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_write_end() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(ParentWatch, TheEndOfTheInputCallsBackOnce) {
  Pipe input;
  std::atomic<int> calls{0};
  std::promise<void> closed;
  main_entry::ParentWatch watch(
      [&] {
        if (calls.fetch_add(1) == 0) closed.set_value();
      },
      input.read_end());
  input.write("anything the app sends is read and dropped\n");
  input.close_write_end();
  closed.get_future().wait();
  EXPECT_EQ(calls.load(), 1);
}

TEST(ParentWatch, DroppingItWhileTheInputStaysOpenEndsItWithoutTheCall) {
  Pipe input;
  std::atomic<bool> called{false};
  {
    main_entry::ParentWatch watch([&] { called = true; }, input.read_end());
    input.write("still here\n");
  }
  // The watch's thread has been joined: nothing of it can run any more.
  EXPECT_FALSE(called.load());
  // Standard input's lock is free again for whoever reads next.
  EXPECT_TRUE(main_entry::stdin_mutex().try_lock());
  main_entry::stdin_mutex().unlock();
}

TEST(InputReader, HandsOverTheBytesInOrderWithTheLockHeldThenFinishes) {
  Pipe input;
  std::mutex held;
  std::mutex seen_mu;
  std::string seen;
  std::promise<void> first_piece;
  std::atomic<bool> first_sent{false};
  std::promise<bool> finished;
  main_entry::InputReader reader(
      input.read_end(),
      [&](std::string_view bytes) {
        std::lock_guard lock(seen_mu);
        seen += bytes;
        if (!first_sent.exchange(true)) first_piece.set_value();
      },
      [&](bool ended) { finished.set_value(ended); }, &held);
  input.write("one ");
  first_piece.get_future().wait();
  EXPECT_FALSE(held.try_lock());  // the reader holds it while it reads
  input.write("two");
  input.close_write_end();
  EXPECT_TRUE(finished.get_future().get());
  std::lock_guard lock(seen_mu);
  EXPECT_EQ(seen, "one two");
}

TEST(InputReader, AStopBeforeTheEndFinishesWithFalse) {
  Pipe input;
  std::optional<bool> finish;
  {
    main_entry::InputReader reader(input.read_end(), nullptr, [&](bool ended) { finish = ended; });
  }
  ASSERT_TRUE(finish.has_value());
  EXPECT_FALSE(*finish);
}

}  // namespace
