#include "net/elastic_pool.hpp"

#include <algorithm>
#include <system_error>

namespace net {

namespace {

ElasticPoolOptions normalized(ElasticPoolOptions options) {
  options.core = std::max<size_t>(1, options.core);
  options.limit = std::max(options.limit, options.core);
  return options;
}

}  // namespace

ElasticPool::ElasticPool(ElasticPoolOptions options) : options_(normalized(options)) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < options_.core; ++i) spawn();
  // With a thread or more the pool works, only with fewer threads; with none nothing would run.
  if (alive_ == 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

ElasticPool::~ElasticPool() {
  join();
}

void ElasticPool::post(std::move_only_function<void()> task) {
  std::list<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Every queued task has a free thread to take it; where one is missing, start it. Refused by
    // the system, the task waits for a busy thread instead.
    if (tasks_.size() > free_ && alive_ < options_.limit) spawn();
    ended.swap(retired_);
  }
  wake_.notify_one();
  // A retired thread has already let go of the lock and is only returning.
  for (auto& thread : ended) thread.join();
}

void ElasticPool::join() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // A task still running may post more and so start another thread: join until none is left.
  while (!running_.empty() || !retired_.empty()) {
    std::list<std::thread> ending;
    ending.splice(ending.end(), running_);
    ending.splice(ending.end(), retired_);
    lock.unlock();
    for (auto& thread : ending) thread.join();
    lock.lock();
  }
}

size_t ElasticPool::threads() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

bool ElasticPool::spawn() {
  auto self = running_.emplace(running_.end());
  try {
    // The new thread waits for the lock held here, so it sees the counts below.
    *self = std::thread([this, self] { work(self); });
  } catch (const std::system_error&) {
    running_.erase(self);
    return false;
  }
  ++alive_;
  ++free_;
  return true;
}

void ElasticPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      --free_;
      {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        // What the task holds is released here, outside the lock.
      }
      lock.lock();
      ++free_;
      continue;
    }
    if (stopping_) break;
    bool woken =
        wake_.wait_for(lock, options_.idle, [this] { return stopping_ || !tasks_.empty(); });
    if (!woken && alive_ > options_.core) {
      // Idle past its while and beyond the core: end, and leave the handle for `post` or `join`
      // to join. Once it lets go of the lock, the thread touches nothing of the pool.
      retired_.splice(retired_.end(), running_, self);
      break;
    }
  }
  --free_;
  --alive_;
}

}  // namespace net
