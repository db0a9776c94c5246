#include "park/parks.hpp"

namespace park {

Parks::Parks(std::unique_ptr<Store> store, std::shared_ptr<Desk> desk,
             std::shared_ptr<ChromeLink> chrome)
    : store_(std::move(store)), desk_(std::move(desk)), chrome_(std::move(chrome)) {}

Parks::~Parks() {
  stop();
}

void Parks::reopen_in_background(std::vector<std::string> addresses) {
  std::vector<Reopening> finished;
  {
    std::lock_guard lock(mu_);
    if (stopping_.stop_requested()) return;
    // Reopenings that ended are joined below, outside the lock.
    for (auto it = reopenings_.begin(); it != reopenings_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        it = reopenings_.erase(it);
      } else {
        ++it;
      }
    }
    Reopening r;
    r.done = std::make_shared<std::atomic<bool>>(false);
    r.thread = std::jthread(
        [chrome = chrome_, flag = r.flag, done = r.done, addresses = std::move(addresses)] {
          reopen_tabs(*chrome, addresses, flag);
          done->store(true);
        });
    reopenings_.push_back(std::move(r));
  }
}

void Parks::stop() {
  std::vector<Reopening> running;
  {
    std::lock_guard lock(mu_);
    stopping_.request_stop();
    running.swap(reopenings_);
  }
  for (Reopening& r : running) r.flag.request_stop();
  for (Reopening& r : running)
    if (r.thread.joinable()) r.thread.join();
}

}  // namespace park
