/*
 * Runs memory folds one at a time on an owned thread. A launch hands its copies to the thread,
 * which calls compact and then sets the shared flag that launch and running read. Stopping is
 * final: stopped_ refuses every later launch.
 */
#include "voice_memory/background.hpp"

#include <utility>

#include "voice_memory/fold.hpp"

namespace voice_memory {

BackgroundFold::BackgroundFold(std::shared_ptr<const models::Clock> clock)
    : clock_(std::move(clock)) {}

BackgroundFold::~BackgroundFold() {
  stop();
}

bool BackgroundFold::launch(VoiceMemory memory, provider::OpenAi client, std::string model) {
  std::jthread ended;
  {
    std::lock_guard lock(mu_);
    // A null done_ means no fold has been launched yet, so it does not block the first one.
    if (stopped_ || (done_ && !done_->load())) return false;
    ended = std::move(thread_);
    done_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::jthread([memory = std::move(memory), client = std::move(client),
                            model = std::move(model), clock = clock_,
                            done = done_](std::stop_token stop) {
      (void)compact(memory, client, model, *clock, stop);
      done->store(true);
    });
  }
  // The earlier fold has ended; it is joined outside the lock.
  if (ended.joinable()) ended.join();
  return true;
}

void BackgroundFold::stop() {
  std::jthread running;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // Moved out so the join below runs without the lock, and running() can still answer meanwhile.
    running = std::move(thread_);
  }
  if (running.joinable()) {
    running.request_stop();
    running.join();
  }
}

bool BackgroundFold::running() const {
  std::lock_guard lock(mu_);
  return done_ && !done_->load();
}

}  // namespace voice_memory
