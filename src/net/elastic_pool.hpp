#pragma once
// Threads for tasks that may block for a long time (a handler waiting on a slow peer). A fixed
// pool lets a few such tasks hold up every other one; this pool starts another thread whenever a
// task would otherwise wait while every thread is busy, up to a high bound, and lets the extra
// threads end once they have had nothing to do for a while. A core of threads always stays.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace net {

struct ElasticPoolOptions {
  size_t core = 8;     // threads that stay however idle (at least 1)
  size_t limit = 512;  // threads at most (no fewer than the core); past it tasks wait their turn
  std::chrono::milliseconds idle{10'000};  // an extra thread idle this long ends
};

class ElasticPool {
 public:
  explicit ElasticPool(ElasticPoolOptions options);
  // Joins, as `join` does.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Runs `task` on a pool thread; never waits for one. A task must not throw.
  void post(std::move_only_function<void()> task);

  // Runs every task posted so far (and those they post), then ends and joins every thread. Call
  // it from outside the pool. A task posted after it still runs, on a thread that the next
  // `join` (the destructor's at the latest) joins.
  void join();

  // The threads serving the pool now; one that has ended for idleness no longer counts.
  size_t threads() const;

 private:
  bool spawn();  // with the lock held; false when the system refused a thread
  void work(std::list<std::thread>::iterator self);

  const ElasticPoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> tasks_;
  std::list<std::thread> running_;  // one per live thread
  std::list<std::thread> retired_;  // threads that ended for idleness, not yet joined
  size_t alive_ = 0;
  size_t free_ = 0;  // live threads not running a task (starting or waiting for one)
  bool stopping_ = false;
};

}  // namespace net
