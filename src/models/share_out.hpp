#pragma once
// Work on many independent items shared out over a few threads: the start-up reads the parts of a
// large history and the conversations of stored tasks this way.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace models {

// Calls `work(i)` once for every i below `count`, on up to `threads` threads, the caller's among
// them: each takes the next item left until none is. Returns once every call has returned.
template <class Work>
void share_out(size_t count, size_t threads, const Work& work) {
  std::atomic<size_t> next{0};
  const auto take = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::jthread> helpers;
  for (size_t t = 1; t < std::min(threads, count); ++t) helpers.emplace_back(take);
  take();
}

// The threads for `count` such items: one for each, no more than the machine's cores or eight.
inline size_t share_out_threads(size_t count) {
  return std::min<size_t>({count, std::max(1u, std::thread::hardware_concurrency()), 8});
}

}  // namespace models
