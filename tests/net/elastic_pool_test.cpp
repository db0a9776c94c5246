#include "net/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace {

using namespace std::chrono_literals;

// Tasks that block until the test releases them, counting how many have begun.
struct Blockers {
  std::mutex mutex;
  std::condition_variable changed;
  int begun = 0;
  std::atomic<int> finished{0};
  std::latch release{1};

  std::move_only_function<void()> task() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        ++begun;
      }
      changed.notify_all();
      release.wait();
      ++finished;
    };
  }
  bool wait_begun(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return begun == n; });
  }
};

// Waits, within a generous bound, until the pool has shrunk to `n` threads.
bool shrinks_to(const net::ElasticPool& pool, size_t n) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pool.threads() != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ElasticPool, GrowsWhileEveryThreadIsBusyUpToItsLimit) {
  struct Case {
    const char* name;
    size_t limit;
    int tasks;
    int at_once;  // tasks that run together
  };
  const Case cases[] = {
      {"under the limit: every task runs at once", 512, 40, 40},
      {"at the limit: the rest wait their turn", 4, 10, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Blockers blockers;
    net::ElasticPool pool({.core = 2, .limit = c.limit, .idle = 10s});
    EXPECT_EQ(pool.threads(), 2u);
    for (int i = 0; i < c.tasks; ++i) pool.post(blockers.task());
    ASSERT_TRUE(blockers.wait_begun(c.at_once)) << blockers.begun << " began";
    // Threads are started as the tasks are posted, never more than the tasks need.
    EXPECT_EQ(pool.threads(), static_cast<size_t>(c.at_once));
    blockers.release.count_down();
    pool.join();
    EXPECT_EQ(blockers.finished.load(), c.tasks);
    EXPECT_EQ(pool.threads(), 0u);
  }
}

TEST(ElasticPool, ExtraThreadsEndAfterAnIdleWhileAndTheCoreStays) {
  net::ElasticPool pool({.core = 2, .limit = 512, .idle = 50ms});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Blockers blockers;
    for (int i = 0; i < 6; ++i) pool.post(blockers.task());
    ASSERT_TRUE(blockers.wait_begun(6));
    EXPECT_EQ(pool.threads(), 6u);
    blockers.release.count_down();
    // Every task ends first: a thread that has not yet finished its task is not idle.
    EXPECT_TRUE(testing_support::eventually([&] { return blockers.finished.load() == 6; }));
    EXPECT_TRUE(shrinks_to(pool, 2)) << pool.threads() << " threads";
  }
  // The core keeps serving once the extra threads are gone, and is what stays.
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(shrinks_to(pool, 2)) << pool.threads() << " threads";
}

TEST(ElasticPool, JoinRunsEveryTaskPostedEvenByTasks) {
  std::atomic<int> ran{0};
  net::ElasticPool pool({.core = 1, .limit = 1, .idle = 10s});
  std::latch hold(1);
  pool.post([&hold] { hold.wait(); });  // the one thread is busy: the rest queue behind it
  for (int i = 0; i < 20; ++i)
    pool.post([&pool, &ran] {
      ++ran;
      pool.post([&ran] { ++ran; });
    });
  std::jthread releaser([&hold] { hold.count_down(); });
  pool.join();
  EXPECT_EQ(ran.load(), 40);
  EXPECT_EQ(pool.threads(), 0u);
}

// Many posters while extra threads keep ending: every task runs exactly once.
TEST(ElasticPool, EveryTaskRunsWhileThreadsComeAndGo) {
  constexpr int kPosters = 4;
  constexpr int kEach = 2000;
  std::atomic<int> ran{0};
  {
    net::ElasticPool pool({.core = 1, .limit = 64, .idle = 1ms});
    std::vector<std::jthread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          pool.post([&ran] { ++ran; });
          if (i % 100 == 0) std::this_thread::sleep_for(2ms);  // let idle threads end meanwhile
        }
      });
    posters.clear();
  }  // the destructor joins
  EXPECT_EQ(ran.load(), kPosters * kEach);
}

}  // namespace
