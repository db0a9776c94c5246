#pragma once
// The run a test gives a task registry: it records each run's context and holds the run until the
// test lets one end (or the registry stops it), then gives the permit back and reports the end.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "agents/registry/registry.hpp"

namespace testing_support {

class RunGate {
 public:
  void operator()(agents::RunContext context) {
    std::unique_lock lock(mu_);
    requests_.push_back(context.request);
    records_.push_back(context.record);
    changed_.notify_all();
    const bool released = changed_.wait(lock, context.stop, [&] { return releases_ > 0; });
    if (released) --releases_;
    if (!released) ++stopped_;
    context.permit.release();
    ++ended_;
    changed_.notify_all();
  }

  void release_one() {
    std::lock_guard lock(mu_);
    ++releases_;
    changed_.notify_all();
  }
  void wait_ended(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return ended_ >= n; });
  }
  void wait_started(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return requests_.size() >= n; });
  }
  // How many runs started.
  size_t started() const {
    std::lock_guard lock(mu_);
    return requests_.size();
  }
  // How many runs the registry stopped before the test let them end.
  size_t stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
  }
  std::vector<models::StartAgent> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::shared_ptr<agents::TaskRecord>> records() const {
    std::lock_guard lock(mu_);
    return records_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  std::vector<models::StartAgent> requests_;
  std::vector<std::shared_ptr<agents::TaskRecord>> records_;
  size_t releases_ = 0;
  size_t ended_ = 0;
  size_t stopped_ = 0;
};

}  // namespace testing_support
